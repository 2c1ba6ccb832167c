#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/command_proofs/command_proof_state.h"
#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/result.h"

namespace shell {
class App;
}

// Commands from one window to another through the native side. Every message
// carries a one-shot sender proof that only its recipient can spend, with the
// sender and request id it was issued for, within 15 minutes.
namespace velquist_lib::commands::command_bus {

inline constexpr std::string_view command_bus_event = "command-bus";
inline constexpr std::string_view broadcast_target = "broadcast";
inline constexpr std::size_t sender_proof_capacity = 4096;

// The proof state, shared with the local command catalogue.
using command_proofs::child_webview_refused_text;
using command_proofs::CommandBusAuthState;
using command_proofs::proof_age_ms;
using command_proofs::proof_lifetime_ms;
using command_proofs::request_proof_lock_poisoned_text;
using command_proofs::RequestProofEntry;
using command_proofs::RequestProofStore;
using command_proofs::sender_proof_lock_poisoned_text;
using command_proofs::SenderProofEntry;
using command_proofs::SenderProofStore;
using command_proofs::unix_ms_now;

// Removes expired entries; with `enforce_capacity` also the oldest until one
// more fits under sender_proof_capacity. Caller holds the store's lock.
void prune_sender_proofs(SenderProofStore& store, std::uint64_t now_unix_ms, bool enforce_capacity);

// The payload of "command-bus". Members are written in this order; absent
// optional members are left out.
struct CommandBusMessage {
  std::string id;
  std::optional<std::string> operation_id;
  core::Json args;  // objects with byte-sorted members
  std::string sender;
  std::string sender_host;
  std::string sender_proof;
  std::string target;
  std::optional<std::string> request_id;
  std::optional<bool> completion_ack;
};

void to_json(core::Json& json, const CommandBusMessage& message);

// A webview as the bus sees it.
struct BusWebview {
  std::string label;
  std::string window_label;
};

// The calling webview.
struct BusCaller {
  std::string_view webview_label;
  std::string_view window_label;
};

// Host resolution of a label: the active host's label, nullopt when the
// logical window the label names has no active host, or the resolver's error.
using WindowHostResolver =
    std::function<core::Result<std::optional<std::string>>(std::string_view label)>;

// A shell without a window runtime: every label is hosted by the webview
// that bears it.
core::Result<std::optional<std::string>> resolve_unbound_window_host(std::string_view label);

// What the bus needs of the shell and the window runtime. Thread-safe.
class CommandBusWindows {
 public:
  virtual ~CommandBusWindows() = default;
  // All webviews in the shell's order.
  virtual std::vector<BusWebview> webviews() const = 0;
  virtual core::Result<std::optional<std::string>> resolve_active_window_host_label(
      std::string_view label) const = 0;
  // Sends the event to the one webview with this label.
  virtual core::Status emit_to_webview(std::string_view webview_label, std::string_view event,
                                       const core::Json& payload) = 0;
};

// The shell's webviews; host resolution by `resolver` (unbound when empty).
class AppCommandBusWindows final : public CommandBusWindows {
 public:
  explicit AppCommandBusWindows(shell::App& app, WindowHostResolver resolver = {});
  std::vector<BusWebview> webviews() const override;
  core::Result<std::optional<std::string>> resolve_active_window_host_label(
      std::string_view label) const override;
  core::Status emit_to_webview(std::string_view webview_label, std::string_view event,
                               const core::Json& payload) override;

 private:
  shell::App& app_;
  WindowHostResolver resolver_;
};

struct CommandBusEmitArgs {
  std::string target;  // a window label or "broadcast"
  std::string id;
  core::Json args;
  std::optional<std::string> request_id;
  std::optional<bool> completion_ack;
  std::optional<std::string> operation_id;
  std::optional<std::uint64_t> issued_at_unix_ms;
};

struct CommandBusConsumeArgs {
  std::string sender;
  std::string sender_proof;
  std::optional<std::string> request_id;
  std::optional<std::string> operation_id;
  std::optional<std::uint64_t> issued_at_unix_ms;
};

// Sends "command-bus" to the target's active host, or to every other eligible
// webview for "broadcast", with a fresh proof each. A failure part-way leaves
// the earlier deliveries and their proofs in place. Runs on a pool thread;
// holds the proof lock only to store a proof, never while sending.
core::Status command_bus_emit(CommandBusAuthState& state, CommandBusWindows& windows,
                              const BusCaller& caller, const CommandBusEmitArgs& args);

// True when the proof was issued to the caller for this sender and request id
// and has now been spent; false otherwise (the proof then stays).
core::Result<bool> command_bus_consume_sender_proof(CommandBusAuthState& state,
                                                    const CommandBusWindows& windows,
                                                    const BusCaller& caller,
                                                    const CommandBusConsumeArgs& args);

}  // namespace velquist_lib::commands::command_bus
