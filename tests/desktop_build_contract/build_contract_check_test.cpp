#include "src/desktop_build_contract/build_contract_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>

#include "src/observability/observability_state.h"
#include "tests/embedded_assets/runtime_asset_table.h"
#include "tests/support/test_locations.h"

namespace {

using namespace velquist_lib::desktop_build_contract;
using velquist_lib::embedded_assets::test::RuntimeAssetTable;

constexpr std::string_view production_contract =
    R"({"schemaVersion":1,"target":"production","telemetry":{"ga4Enabled":true,"postHogEnabled":false,"sentryEnabled":true}})";

const std::vector<std::string> check_args = {"velquist", "--desktop-build-contract"};

BuildContractInputs inputs_with(std::optional<std::string> contract,
                                std::string identifier = "com.velquist",
                                std::optional<std::string> product = "Vel Quist",
                                std::string crash_endpoint = "") {
  return BuildContractInputs{
      .bundle_identifier = std::move(identifier),
      .product_name = std::move(product),
      .crash_report_endpoint = std::move(crash_endpoint),
      .asset_lookup = [contract = std::move(contract)](std::string_view) { return contract; },
  };
}

TEST(DesktopBuildContract, ChecksRunInOrderAndTheFirstFailureWins) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    BuildContractInputs inputs;
    std::string_view code;
  };
  const Case cases[] = {
      {"extra argument after",
       {"velquist", "--desktop-build-contract", "x"},
       inputs_with(std::string(production_contract)),
       "desktop_build_contract_arguments_invalid"},
      {"switch as element 2",
       {"velquist", "--autostart", "--desktop-build-contract"},
       inputs_with(std::string(production_contract)),
       "desktop_build_contract_arguments_invalid"},
      {"unknown identifier", check_args,
       inputs_with(std::string(production_contract), "com.example"),
       "desktop_build_contract_app_identifier_unknown"},
      {"no product name", check_args,
       inputs_with(std::string(production_contract), "com.velquist", std::nullopt),
       "desktop_build_contract_product_name_missing"},
      {"local build named as production", check_args,
       inputs_with(std::string(production_contract), "com.velquist.local", "Vel Quist"),
       "desktop_build_contract_product_name_mismatch"},
      {"local build", check_args,
       inputs_with(std::string(production_contract), "com.velquist.local", "Vel Quist (Local)"),
       "desktop_build_contract_target_identity_mismatch"},
      {"store build", check_args,
       inputs_with(std::string(production_contract), "com.velquist.msstore", "Vel Quist"),
       "desktop_build_contract_target_identity_mismatch"},
      {"missing asset", check_args, inputs_with(std::nullopt),
       "desktop_renderer_build_contract_asset_missing"},
      {"bad JSON", check_args, inputs_with("{\"schemaVersion\":1,"),
       "desktop_renderer_build_contract_asset_invalid:"},
      {"wrong schema before wrong target", check_args,
       inputs_with(R"({"schemaVersion":2,"target":"staging","telemetry":[true,true,true]})"),
       "desktop_renderer_build_contract_schema_unsupported"},
      {"wrong target", check_args,
       inputs_with(R"({"schemaVersion":1,"target":"staging","telemetry":[true,true,true]})"),
       "desktop_renderer_build_contract_target_mismatch"},
      {"target differs in case", check_args,
       inputs_with(R"({"schemaVersion":1,"target":"Production","telemetry":[true,true,true]})"),
       "desktop_renderer_build_contract_target_mismatch"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_desktop_build_contract_check(c.args, c.inputs, out, err), 2) << c.name;
    EXPECT_TRUE(out.str().empty()) << c.name;
    EXPECT_TRUE(err.str().starts_with(c.code)) << c.name << ": " << err.str();
    EXPECT_TRUE(err.str().ends_with("\n")) << c.name;
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << c.name;
  }
}

TEST(DesktopBuildContract, SuccessPrintsTheFactsAsOneLine) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_desktop_build_contract_check(
                check_args, inputs_with(std::string(production_contract)), out, err),
            0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(
      out.str(),
      R"({"appIdentifier":"com.velquist","callbackScheme":"velquist","installedDisplayName":"Vel Quist",)"
      R"("nativeSentryEnabled":false,"productDirectoryName":"Velquist",)"
      R"("rendererTelemetry":{"ga4Enabled":true,"postHogEnabled":false,"sentryEnabled":true},)"
      R"("schemaVersion":1,"target":"production","updaterEnabled":true})"
      "\n");
  struct Case {
    std::string endpoint;
    bool enabled;
  };
  for (const Case& c :
       {Case{"", false}, Case{" \t\n", false}, Case{"https://key@crash.test/1", true}}) {
    const auto facts = check_desktop_build_contract(
        check_args,
        inputs_with(std::string(production_contract), "com.velquist", "Vel Quist", c.endpoint));
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_NE(
        facts->find(c.enabled ? "\"nativeSentryEnabled\":true" : "\"nativeSentryEnabled\":false"),
        std::string::npos)
        << c.endpoint;
  }
}

TEST(DesktopBuildContract, TheContractIsReadFromAnEmbeddedTable) {
  const RuntimeAssetTable assets(
      {{"/desktop-renderer-build-contract.json", std::string(production_contract)},
       {"/index.html", "<p></p>"}});
  BuildContractInputs inputs = inputs_with(std::nullopt);
  inputs.asset_lookup = [table = assets.table()](std::string_view key) {
    return table.lookup_asset(key);
  };
  EXPECT_TRUE(check_desktop_build_contract(check_args, inputs));
  const RuntimeAssetTable without(std::map<std::string, std::string>{{"/index.html", "<p></p>"}});
  inputs.asset_lookup = [table = without.table()](std::string_view key) {
    return table.lookup_asset(key);
  };
  EXPECT_EQ(check_desktop_build_contract(check_args, inputs).error(),
            "desktop_renderer_build_contract_asset_missing");
}

TEST(DesktopBuildContract, FactsThatAreNotTextFailToSerialise) {
  DesktopBuildContractFacts facts;
  facts.app_identifier = "com.velquist";
  facts.installed_display_name = "\xff";
  const auto text = serialize_desktop_build_contract_facts(facts);
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().empty());
  EXPECT_TRUE(has_desktop_build_contract_switch({"--desktop-build-contract"}));
  EXPECT_FALSE(has_desktop_build_contract_switch(
      {"velquist", "--desktop-build-contract=1", "--desktop-build"}));
}

// ---- The real program, run as a child process ----

struct ChildResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
    text.append(buffer.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

ChildResult run_velquist(const std::vector<std::string>& extra_args) {
  const std::string program = test_support::build_folder().string() + "/src/velquist";
  EXPECT_TRUE(std::filesystem::exists(program)) << program << " is built with the tests";
  int out_pipe[2];
  int err_pipe[2];
  EXPECT_EQ(::pipe(out_pipe), 0);
  EXPECT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : extra_args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ChildResult result;
  // Both streams are small; stderr is read after stdout closes.
  result.out = read_all(out_pipe[0]);
  result.err = read_all(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(DesktopBuildContractProgram, SucceedsOnTheEmbeddedTable) {
  const ChildResult result = run_velquist({"--desktop-build-contract"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string sentry =
      velquist_lib::observability::built_in_crash_report_endpoint().find_first_not_of(" \t\r\n") ==
              std::string_view::npos
          ? "false"
          : "true";
  // The fixture renderer build switches its telemetry off.
  EXPECT_EQ(
      result.out,
      R"({"appIdentifier":"com.velquist","callbackScheme":"velquist","installedDisplayName":"Vel Quist",)"
      R"("nativeSentryEnabled":)" +
          sentry +
          R"(,"productDirectoryName":"Velquist",)"
          R"("rendererTelemetry":{"ga4Enabled":false,"postHogEnabled":false,"sentryEnabled":false},)"
          R"("schemaVersion":1,"target":"production","updaterEnabled":true})"
          "\n");
}

TEST(DesktopBuildContractProgram, ExtraArgumentsAreRefusedWithExitCode2) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--desktop-build-contract", "--autostart"},
                                             {"--autostart", "--desktop-build-contract"}}) {
    const ChildResult result = run_velquist(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "desktop_build_contract_arguments_invalid\n");
  }
}

}  // namespace
