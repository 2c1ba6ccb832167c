// Every subcommand of the built companion, run as the installer runs it: its
// one result line, its exit code, and nothing at all for a refused command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/installer_lifecycle_helper/companion_sandbox.h"

namespace {

using companion_test::Environment;
using companion_test::Sandbox;

const std::string fixtures_json =
    R"([{"event_id":"00000000-0000-4000-8000-000000000001","event_name":"uninstall_started","app_env":"production",)"
    R"("app_version":"0.0.0-contract","platform":"windows","arch":"x86_64","distribution_channel":"direct",)"
    R"("product_surface":"desktop","updater_track":"stable","release_channel":"direct/stable"},)"
    R"({"event_id":"00000000-0000-4000-8000-000000000002","event_name":"uninstall_completed","app_env":"production",)"
    R"("app_version":"0.0.0-contract","platform":"windows","arch":"x86_64","distribution_channel":"direct",)"
    R"("product_surface":"desktop","updater_track":"stable","release_channel":"direct/stable"}])";

const std::string path_contract_json =
    R"({"app_resource_environment_variable":"VELQUIST_APP_RESOURCE","data_roots":[)"
    R"({"base":"local_app_data","relative_path":"Velquist"},{"base":"local_app_data","relative_path":"com.velquist"},)"
    R"({"base":"roaming_app_data","relative_path":"com.velquist"}],"install_directory_name":"Velquist",)"
    R"("install_root_environment_variable":"VELQUIST_INSTALL_ROOT","installer_exit_signal":{"base":"local_app_data",)"
    R"("relative_path_segments":["Velquist","installer-exit-signal-v1"]}})";

struct HelperCommandCase {
  std::string name;
  std::vector<std::string> args;
  std::string output;  // the whole of standard output
  int exit_code;
};

void expect_case(const HelperCommandCase& c, const startup_test::ChildResult& result) {
  EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
  EXPECT_EQ(result.standard_output, c.output) << c.name;
  EXPECT_EQ(result.standard_error, "") << c.name;
}

TEST(HelperCommands, EverySubcommandAnswersItsLineAndCode) {
  const std::vector<HelperCommandCase> cases = {
      {"contract fixtures", {"contract-fixtures"}, fixtures_json + "\n", 0},
      {"endpoint kind", {"endpoint-kind"}, "production\n", 0},
      {"endpoints",
       {"production-endpoints"},
       "{\"ga4\":\"https://www.google-analytics.com/mp/collect\",\"posthog_path\":\"/i/v0/e/\"}\n",
       0},
      {"bundle id", {"production-bundle-id"}, "com.velquist\n", 0},
      {"path contract", {"production-path-contract"}, path_contract_json + "\n", 0},
      {"relaunch switch", {"installer-relaunch-argument"}, "--velquist-installer-relaunch\n", 0},
      {"exit switch", {"installer-exit-argument"}, "--velquist-installer-exit\n", 0},
      {"exit signal, no program ever ran", {"installer-exit-signal"}, "not_found\n", 0},
      {"resource state without the variable", {"app-resource-state"}, "unknown\n", 0},
      {"resource shutdown without the variable", {"app-resource-shutdown"}, "unknown\n", 0},
      {"consent with nothing stored", {"resolve-consent"}, "disabled missing_default\n", 0},
      {"install root without the variable", {"validate-install-root"}, "invalid\n", 8},
      {"purge of nothing", {"purge-user-data"}, "purged\n", 0},
      {"stop without a task",
       {"stop-administrator-task", "--bundle-id", "com.velquist"},
       "stopped\n",
       0},
      {"stop of the local build's task",
       {"stop-administrator-task", "--bundle-id", "com.velquist.local"},
       "stopped\n",
       0},
      {"revoke without a task",
       {"revoke-administrator-task", "--bundle-id", "com.velquist"},
       "revoked\n",
       0},
  };
  for (const HelperCommandCase& c : cases) {
    Sandbox sandbox;
    expect_case(c, sandbox.run(c.args));
  }
}

TEST(HelperCommands, RefusedCommandLinesWriteNothingAndExitWithTwo) {
  const std::string long_version(65, 'v');
  const std::vector<std::string> send_options = {"--event-name",
                                                 "uninstall_started",
                                                 "--app-env",
                                                 "production",
                                                 "--app-version",
                                                 "1.2.3",
                                                 "--arch",
                                                 "x86_64",
                                                 "--updater-track",
                                                 "stable",
                                                 "--release-channel",
                                                 "direct/stable"};
  auto send_with = [&](std::string option, std::string value) {
    std::vector<std::string> args = {"send"};
    for (std::size_t i = 0; i < send_options.size(); i += 2) {
      args.push_back(send_options[i]);
      args.push_back(send_options[i] == option ? value : send_options[i + 1]);
    }
    return args;
  };
  std::vector<std::string> send_odd = {"send", "--nope"};
  std::vector<std::string> send_missing = {"send"};
  send_missing.insert(send_missing.end(), send_options.begin(), send_options.end() - 2);
  const std::vector<HelperCommandCase> cases = {
      {"no command", {}, "", 2},
      {"unknown command", {"uninstall"}, "", 2},
      {"capital first letter", {"Endpoint-kind"}, "", 2},
      {"argument after a plain command", {"production-bundle-id", "x"}, "", 2},
      {"argument after resolve-consent", {"resolve-consent", "--x", "y"}, "", 2},
      {"argument after validate-install-root", {"validate-install-root", "now"}, "", 2},
      {"argument after the purge", {"purge-user-data", "--all"}, "", 2},
      {"task without its bundle id", {"stop-administrator-task"}, "", 2},
      {"task bundle id twice",
       {"stop-administrator-task", "--bundle-id", "com.velquist", "--bundle-id", "com.velquist"},
       "",
       2},
      {"task bundle id in capitals",
       {"stop-administrator-task", "--bundle-id", "COM.VELQUIST"},
       "",
       2},
      {"task bundle id of another build",
       {"revoke-administrator-task", "--bundle-id", "com.velquist.dev"},
       "",
       2},
      {"task with another option", {"revoke-administrator-task", "--folder", "x"}, "", 2},
      {"task option without value", {"stop-administrator-task", "--bundle-id"}, "", 2},
      {"send with an odd count, the name unknown too", send_odd, "", 2},
      {"send with an option missing", send_missing, "", 2},
      {"send with a 65-byte version", send_with("--app-version", long_version), "", 2},
      {"send with an empty version", send_with("--app-version", ""), "", 2},
      {"send with an architecture in capitals", send_with("--arch", "X86_64"), "", 2},
      {"send with an unknown event", send_with("--event-name", "install_started"), "", 2},
      {"send with an unknown environment", send_with("--app-env", "prod"), "", 2},
      {"send with an unknown track", send_with("--updater-track", "nightly"), "", 2},
      {"send with a 65-byte channel", send_with("--release-channel", long_version), "", 2},
      {"argument not in UTF-8", {"endpoint-kind\xff"}, "", 2},
  };
  for (const HelperCommandCase& c : cases) {
    Sandbox sandbox;
    expect_case(c, sandbox.run(c.args));
  }
}

TEST(HelperCommands, ContractAnswersDoNotDependOnTheEnvironment) {
  const Environment bare = {{"LOCALAPPDATA", std::nullopt},
                            {"APPDATA", std::nullopt},
                            {"VELQUIST_APP_RESOURCE", std::nullopt},
                            {"VELQUIST_INSTALL_ROOT", std::nullopt}};
  for (const char* command :
       {"contract-fixtures", "endpoint-kind", "production-endpoints", "production-bundle-id",
        "production-path-contract", "installer-relaunch-argument", "installer-exit-argument"}) {
    Sandbox sandbox;
    const auto with = sandbox.run({command});
    const auto without = sandbox.run({command}, bare);
    EXPECT_EQ(with.exit_code, 0) << command;
    EXPECT_EQ(without.exit_code, 0) << command;
    EXPECT_EQ(with.standard_output, without.standard_output) << command;
  }
}

TEST(HelperCommands, UnsetFoldersAnswerTheirOwnWords) {
  struct EnvCase {
    std::string name;
    std::vector<std::string> args;
    Environment environment;
    std::string output;
    int exit_code;
  };
  const std::vector<EnvCase> cases = {
      {"exit signal without LOCALAPPDATA",
       {"installer-exit-signal"},
       {{"LOCALAPPDATA", std::nullopt}},
       "unknown\n",
       0},
      {"consent without LOCALAPPDATA",
       {"resolve-consent"},
       {{"LOCALAPPDATA", std::nullopt}},
       "disabled unreadable\n",
       0},
      {"purge without LOCALAPPDATA",
       {"purge-user-data"},
       {{"LOCALAPPDATA", std::nullopt}},
       "purge_failed 1\n",
       4},
      {"purge without APPDATA",
       {"purge-user-data"},
       {{"APPDATA", std::nullopt}},
       "purge_failed 1\n",
       4},
      {"purge with a relative LOCALAPPDATA",
       {"purge-user-data"},
       {{"LOCALAPPDATA", "local"}},
       "purge_failed 1\n",
       4},
      {"install root without APPDATA",
       {"validate-install-root"},
       {{"APPDATA", std::nullopt}, {"VELQUIST_INSTALL_ROOT", "/opt/velquist"}},
       "invalid\n",
       8},
      {"resource state with a relative path",
       {"app-resource-state"},
       {{"VELQUIST_APP_RESOURCE", "velquist.exe"}},
       "unknown\n",
       0},
      {"resource state with an empty path",
       {"app-resource-state"},
       {{"VELQUIST_APP_RESOURCE", ""}},
       "unknown\n",
       0},
      {"resource shutdown with a relative path",
       {"app-resource-shutdown"},
       {{"VELQUIST_APP_RESOURCE", "x"}},
       "unknown\n",
       0},
  };
  for (const EnvCase& c : cases) {
    Sandbox sandbox;
    const auto result = sandbox.run(c.args, c.environment);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result.standard_output, c.output) << c.name;
    EXPECT_EQ(result.standard_error, "") << c.name;
  }
}

}  // namespace
