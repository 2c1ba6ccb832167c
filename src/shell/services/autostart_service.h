#pragma once

#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/shell/service.h"

// "autostart": the program starts when the user signs in. The registration
// is the current user's Run value under the application's name: the
// executable in double quotation marks followed by the launch arguments.
// The service answers from that value alone; the system's approval record
// is the program's business.
namespace shell::services {

struct AutostartOptions {
  std::string value_name;
  std::vector<std::string> launch_args;
};

// Registered as a state by the service's setup; main thread.
class AutostartLauncher {
 public:
  explicit AutostartLauncher(AutostartOptions options) : options_(std::move(options)) {}

  core::Result<bool> is_enabled() const;
  core::Status enable() const;
  core::Status disable() const;

  const AutostartOptions& options() const { return options_; }

 private:
  AutostartOptions options_;
};

Service autostart_service(AutostartOptions options);

}  // namespace shell::services
