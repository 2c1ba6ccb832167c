#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/single_instance_window.h"

// Every normal start passes the single-instance owner before any window
// exists: the first process of the user becomes the primary (it holds the
// mutex and runs the single-instance window), a later one hands its command
// line over and ends.
namespace velquist_lib::windows_run_mode {

// Registered in the primary; dropping it closes the single-instance window
// and lets the owner thread release the mutex.
class SingleInstanceOwnerState {
 public:
  SingleInstanceOwnerState(OwnerCommandSender owner, TransportRef transport, platform::Hwnd window);
  ~SingleInstanceOwnerState();
  SingleInstanceOwnerState(const SingleInstanceOwnerState&) = delete;
  SingleInstanceOwnerState& operator=(const SingleInstanceOwnerState&) = delete;

  // The program's exit has begun: no launch is taken from now on and the
  // window goes, so a later start waits for this process to end and starts
  // with its own command line. The mutex stays held until the state goes.
  void stop_routing_launches();

  const OwnerCommandSender& owner() const { return owner_; }
  const TransportRef& transport() const { return transport_; }
  platform::Hwnd window() const { return window_.load(); }

 private:
  OwnerCommandSender owner_;
  TransportRef transport_;
  // Emptied when routing stops, which the run-mode commit may read beside.
  std::atomic<platform::Hwnd> window_;
};

struct SingleInstanceInstallOptions {
  std::string app_identifier;
  bool transition_child = false;
  std::optional<std::uint32_t> supervisor_process_id;
  std::vector<std::string> args;  // the process's own, program first
  std::string cwd;
  LaunchQueue queue;
  // A development start's wait for the product before it.
  const core::Clock* clock = &core::system_clock();
};

// The primary's parts, or none for a later launch whose command line the
// primary took (the caller ends the process with code 0).
struct PrimaryParts {
  OwnerCommandSender owner;
  TransportRef transport;
  platform::Hwnd window;
};
core::Result<std::optional<PrimaryParts>> install_windows_single_instance_owner(
    SingleInstanceInstallOptions options);

// Set once, when this process became the primary by ending a primary that did not answer.
bool primary_by_recovery();

}  // namespace velquist_lib::windows_run_mode
