// The capsule's activity leases through the router: ids, the caller check,
// the executable id's limits, and leases of other windows left alone.
#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "tests/lib/router_test_support.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
using velquist_lib::testing::RouterHarness;

struct Leases {
  RouterHarness router{{{"main", "main"}, {"capsule", "capsule"}}};
  core::Json call(std::string_view command, core::Json args, std::string_view from = "capsule") {
    return router.shell.call(command, std::move(args), from);
  }
  awr::ApplicationWindowRuntime& runtime() {
    return router.shell.app->state<awr::ApplicationWindowRuntime>();
  }
  std::size_t leases() { return runtime().runtime_state.lock()->leases.size(); }
};

TEST(CapsuleActivityCommands, BeginChecksTheCallerAndTheExecutableId) {
  struct Case {
    const char* name;
    std::string from;
    core::Json id;
    std::optional<std::string> error;
    std::string owner;
  };
  const Case cases[] = {
      {"trimmed", "capsule", "  app.exe \t", std::nullopt, "capsule-executable:app.exe"},
      {"160 bytes", "capsule", std::string(160, 'x'), std::nullopt,
       "capsule-executable:" + std::string(160, 'x')},
      {"161 bytes", "capsule", std::string(161, 'x'), "capsule executable id is invalid", ""},
      {"blank", "capsule", "   ", "capsule executable id is invalid", ""},
      // No-break, ideographic and line separator spaces are white space too.
      {"Unicode white space trimmed", "capsule", "\u00A0\u3000app.exe\u2028\u0085", std::nullopt,
       "capsule-executable:app.exe"},
      {"only Unicode white space", "capsule", "\u2003\u00A0", "capsule executable id is invalid",
       ""},
      {"160 bytes inside wide spaces", "capsule", "\u3000" + std::string(160, 'x') + "\u3000",
       std::nullopt, "capsule-executable:" + std::string(160, 'x')},
      {"from main", "main", "app.exe",
       "begin_capsule_window_activity is only available from capsule", ""},
  };
  for (const Case& c : cases) {
    Leases leases;
    auto answer = leases.call("begin_capsule_window_activity", {{"executableId", c.id}}, c.from);
    if (c.error) {
      EXPECT_EQ(answer["value"], *c.error) << c.name;
      EXPECT_EQ(leases.leases(), 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(answer.value("ok", false)) << c.name << answer;
    EXPECT_EQ(answer["value"], 1) << c.name;
    auto state = leases.runtime().runtime_state.lock();
    EXPECT_EQ(state->leases.at(1).owner, c.owner) << c.name;
    EXPECT_EQ(state->entry(awr::WindowKind::capsule).active_lease_count, 1u) << c.name;
  }
}

TEST(CapsuleActivityCommands, FinishEndsOnlyTheCapsulesOwnLeases) {
  Leases leases;
  auto first = leases.call("begin_capsule_window_activity", {{"executableId", "a"}});
  auto second = leases.call("begin_capsule_window_activity", {{"executableId", "b"}});
  EXPECT_EQ(first["value"], 1);
  EXPECT_EQ(second["value"], 2);
  auto other = awr::begin_admitted_window_activity_lease(*leases.router.shell.app, leases.runtime(),
                                                         awr::WindowKind::main, "runtime");
  ASSERT_TRUE(other);

  EXPECT_EQ(
      leases.call("finish_capsule_window_activity", {{"activityLeaseId", 1}}, "main")["value"],
      "finish_capsule_window_activity is only available from capsule");
  EXPECT_TRUE(
      leases.call("finish_capsule_window_activity", {{"activityLeaseId", 1}})["value"].is_null());
  EXPECT_TRUE(
      leases.call("finish_capsule_window_activity", {{"activityLeaseId", 99}})["value"].is_null());
  // The main window's lease stays taken.
  EXPECT_TRUE(leases.call("finish_capsule_window_activity", {{"activityLeaseId", *other}})["value"]
                  .is_null());
  auto state = leases.runtime().runtime_state.lock();
  EXPECT_EQ(state->leases.count(1), 0u);
  EXPECT_EQ(state->leases.count(2), 1u);
  EXPECT_EQ(state->leases.count(*other), 1u);
  EXPECT_EQ(state->entry(awr::WindowKind::capsule).active_lease_count, 1u);
}

}  // namespace
