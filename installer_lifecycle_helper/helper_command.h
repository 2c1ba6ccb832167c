#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/result.h"

// The companion's command line: the subcommand named by the first argument,
// then its options as name and value pairs. Parsing touches nothing on the
// system; every failure text leads to exit code 2 with no output.
namespace installer_lifecycle_helper {

enum class SimpleCommand {
  contract_fixtures,
  endpoint_kind,
  production_endpoints,
  purge_user_data,
  installer_relaunch_argument,
  installer_exit_argument,
  app_resource_state,
  app_resource_shutdown,
  installer_exit_signal,
  production_bundle_id,
  production_path_contract,
  validate_install_root,
  resolve_consent,
};

enum class TaskAction { stop, revoke };

struct AdministratorTaskCommand {
  TaskAction action = TaskAction::stop;
  std::string bundle_id;
};

// The lifecycle event options, validated; the enumerated ones keep their
// accepted text, which is also how they are written.
struct SendCommand {
  std::string event_name;
  std::string app_env;
  std::string app_version;
  std::string arch;
  std::string updater_track;
  std::string release_channel;
};

using HelperCommand = std::variant<SimpleCommand, AdministratorTaskCommand, SendCommand>;

// "com.velquist" and "com.velquist.local", compared byte for byte.
bool is_supported_bundle_id(std::string_view bundle_id);

// The arguments after the program path.
core::Result<HelperCommand> parse_helper_command(const std::vector<std::string>& arguments);

}  // namespace installer_lifecycle_helper
