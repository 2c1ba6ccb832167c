#pragma once

#include <cstdint>
#include <optional>

#include "src/core/result.h"
#include "src/shell/service.h"

namespace shell {
class App;
}  // namespace shell

// The shell service "windows-single-instance-owner": the primary registers
// SingleInstanceOwnerState and takes later launches on the main thread; a
// later launch hands its command line over and the process ends with code 0.
namespace velquist_lib {

struct SingleInstanceServiceOptions {
  bool transition_child = false;
  std::optional<std::uint32_t> supervisor_process_id;
};

shell::Service single_instance_owner_service(SingleInstanceServiceOptions options);

// Window thread: shows the main window and brings it to the foreground
// (show_main), for callers that want no answer beyond success.
core::Status reveal_main_window(shell::App& app);

}  // namespace velquist_lib
