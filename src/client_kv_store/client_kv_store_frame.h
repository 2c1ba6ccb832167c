#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/client_kv_store/store_mutation.h"
#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/result.h"

// What the seven key/value store commands share: the file's lock around the
// work and the start-up timing line.
namespace velquist_lib::commands::client_kv_store {

// What the commands need of the program.
struct ClientKvStoreCommandContext {
  velquist_lib::client_kv_store::StoreContext store;
  // Open while the start-up trace is available and its timing window has not
  // closed ("main_ready", "exit" or "panic"). Unset: closed.
  std::function<bool()> startup_timing_window_open;
  const core::Clock* clock = &core::system_clock();
  // The start-up timing ids the seven commands share; the first is 1. Copies
  // of the context share it.
  std::shared_ptr<std::atomic<std::uint64_t>> timing_ids =
      std::make_shared<std::atomic<std::uint64_t>>(1);
};

// One command as the frame runs it.
struct CommandFrame {
  std::string_view operation;  // "initialize", "read", ...
  std::string_view file_name;
  std::string caller_label;                // window label of the calling webview
  std::optional<std::uint64_t> timing_id;  // set for the first 128 in the start-up window
  std::chrono::steady_clock::time_point queued_at{};
};

// Takes the next timing id when the start-up window is open and fewer than
// 128 commands were timed; the counter does not move outside the window.
std::optional<std::uint64_t> take_startup_timing_id(const ClientKvStoreCommandContext& context);

// The blocking part: looks up and waits for the file's lock, runs `body`
// under it, releases it, writes the timing line when the command is timed.
// Runs on a blocking-pool thread.
core::Result<core::Json> run_locked(const ClientKvStoreCommandContext& context,
                                    const CommandFrame& frame,
                                    const std::function<core::Result<core::Json>()>& body);

// A command's blocking part that faulted: "run client KV store {operation}
// blocking worker: {what}", the operation being the command's name without
// its "client_kv_store_" prefix.
std::string worker_fault_text(std::string_view command, std::string_view what);

// "main", "translation", "capsule", "ocr", "region-translation-toolbar",
// "<ocr-highlight>", "<screenshot-overlay>"; any other label "unregistered".
std::string_view timing_caller_text(std::string_view window_label);

// "[startup-kv] pid={} timingId={} operation={} store={} caller={}
// workerQueueMs={} lockWaitMs={} executeMs={} totalMs={} outcome={}".
struct StartupKvTiming {
  std::uint64_t process_id = 0;
  std::uint64_t timing_id = 0;
  std::string_view operation;
  std::string_view store_label;
  std::string_view caller;
  std::uint64_t worker_queue_ms = 0;
  std::uint64_t lock_wait_ms = 0;
  std::uint64_t execute_ms = 0;
  std::uint64_t total_ms = 0;
  bool ok = true;
};
std::string startup_kv_timing_text(const StartupKvTiming& timing);

}  // namespace velquist_lib::commands::client_kv_store
