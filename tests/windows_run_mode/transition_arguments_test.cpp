#include "src/windows_run_mode/transition_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/core/base64.h"
#include "src/core/json.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using Args = std::vector<std::string>;

constexpr std::uint32_t own_pid = 4242;
const std::string token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

Args direct_switches(std::vector<std::string> overrides = {}) {
  Args args = {"velquist",
               "--vq-run-mode-transition-token=" + token,
               "--vq-run-mode-transition-port=5123",
               "--vq-run-mode-transition-target=administrator",
               "--vq-run-mode-transition-persist=1",
               "--vq-run-mode-transition-parent=77",
               "--vq-run-mode-transition-development-supervisor=0",
               "--vq-run-mode-transition-initial-preference=ordinary",
               "--vq-run-mode-transition-repair-task=0"};
  for (auto& o : overrides) args.push_back(std::move(o));
  return args;
}

Args without(Args args, std::string_view prefix) {
  std::erase_if(args, [&](const std::string& arg) { return arg.starts_with(prefix); });
  return args;
}

TEST(TransitionSwitches, ValidSwitchesGiveTheContext) {
  auto parsed = wrm::parse_transition_child_switches(direct_switches(), own_pid);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(*parsed);
  const wrm::TransitionChildContext expected{
      token, 5123,         wrm::RunMode::administrator, true,
      77,    std::nullopt, wrm::RunMode::ordinary,      false};
  EXPECT_EQ(**parsed, expected);
  EXPECT_EQ(core::write_json(wrm::to_json(expected)),
            "{\"token\":\"" + token +
                "\",\"port\":5123,\"target\":\"administrator\",\"persist_preference\":true,"
                "\"parent_process_id\":77,"
                "\"development_supervisor_process_id\":null,\"initial_preference\":\"ordinary\","
                "\"repair_administrator_task\":false}");

  auto none = wrm::parse_transition_child_switches({"velquist", "--autostart"}, own_pid);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(TransitionSwitches, ErrorsInTheirOrder) {
  const std::string p = "--vq-run-mode-transition-";
  struct Case {
    std::string label;
    Args args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unparsable port", without(direct_switches({p + "port=abc"}), p + "port=5123"),
       "missing transition port"},
      {"port zero", without(direct_switches({p + "port=0"}), p + "port=5123"),
       "invalid transition port"},
      {"port too wide", without(direct_switches({p + "port=65536"}), p + "port=5123"),
       "missing transition port"},
      {"unknown target", without(direct_switches({p + "target=admin"}), p + "target=administrator"),
       "missing transition target"},
      {"unrelated beats missing", without(direct_switches({"foo"}), p + "token="),
       "run-mode transition cannot include unrelated arguments"},
      {"duplicate token", direct_switches({p + "token=x"}), "duplicate transition token"},
      {"duplicate port", direct_switches({p + "port=1"}), "duplicate transition port"},
      {"duplicate target", direct_switches({p + "target=ordinary"}), "duplicate transition target"},
      {"duplicate persist", direct_switches({p + "persist=0"}), "duplicate transition persistence"},
      {"duplicate parent", direct_switches({p + "parent=1"}),
       "duplicate transition parent process"},
      {"duplicate supervisor", direct_switches({p + "development-supervisor=5"}),
       "duplicate development supervisor process"},
      {"duplicate preference", direct_switches({p + "initial-preference=ordinary"}),
       "duplicate initial run-mode preference"},
      {"duplicate repair", direct_switches({p + "repair-task=1"}),
       "duplicate administrator task repair intent"},
      {"bad supervisor",
       without(direct_switches({p + "development-supervisor=+"}), p + "development-supervisor=0"),
       "invalid development supervisor process"},
      {"signed supervisor",
       without(direct_switches({p + "development-supervisor=-1"}), p + "development-supervisor=0"),
       "invalid development supervisor process"},
      {"unknown name", direct_switches({p + "colour=red"}), "unknown run-mode transition argument"},
      {"missing token", without(direct_switches(), p + "token="), "missing transition token"},
      {"missing persist", without(direct_switches(), p + "persist="),
       "missing transition persistence"},
      {"missing parent", without(direct_switches(), p + "parent="),
       "missing transition parent process"},
      {"missing supervisor", without(direct_switches(), p + "development-supervisor="),
       "missing development supervisor process"},
      {"missing preference", without(direct_switches(), p + "initial-preference="),
       "missing initial run-mode preference"},
      {"missing repair", without(direct_switches(), p + "repair-task="),
       "missing administrator task repair intent"},
      {"bad token", without(direct_switches({p + "token=abc"}), p + "token=" + token),
       "invalid transition token"},
      {"parent zero", without(direct_switches({p + "parent=0"}), p + "parent=77"),
       "invalid transition parent process"},
      {"self supervision",
       without(direct_switches({p + "development-supervisor=4242"}),
               p + "development-supervisor=0"),
       "transition child cannot supervise itself"},
  };
  for (const Case& c : cases) {
    auto parsed = wrm::parse_transition_child_switches(c.args, own_pid);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error(), c.error) << c.label;
  }
}

TEST(TransitionSwitches, AnUnsetValueMayBeGivenAgain) {
  const std::string p = "--vq-run-mode-transition-";
  auto parsed = wrm::parse_transition_child_switches(
      without(direct_switches({p + "port=abc", p + "port=+5", p + "development-supervisor=9"}),
              p + "port=5123"),
      own_pid);
  EXPECT_FALSE(parsed) << "supervisor given twice";
  auto retried = wrm::parse_transition_child_switches(
      without(direct_switches({p + "port=abc", p + "port=+5"}), p + "port=5123"), own_pid);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ((*retried)->port, 5);
}

std::string encode(const std::string& json) {
  return core::base64_encode(json, core::Base64Alphabet::url_safe, core::Base64Padding::unpadded);
}

std::string task_payload_json(std::string_view target = "administrator", bool repair = false) {
  return "{\"token\":\"" + token + "\",\"port\":5123,\"target\":\"" + std::string(target) +
         "\",\"persist_preference\":false,\"parent_process_id\":77,\"initial_preference\":"
         "\"ordinary\","
         "\"repair_administrator_task\":" +
         (repair ? "true" : "false") + ",\"extra\":1}";
}

TEST(AdministratorTaskEntry, DecodesTheEncodedContext) {
  auto parsed = wrm::parse_administrator_task_entry(
      {"velquist", "--vq-run-mode-task-entry=" + encode(task_payload_json())}, own_pid);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(*parsed);
  EXPECT_EQ((*parsed)->target, wrm::RunMode::administrator);
  EXPECT_EQ((*parsed)->development_supervisor_process_id, std::nullopt);

  const std::string array =
      "[\"" + token + "\",5123,\"administrator\",true,77,9,\"ordinary\",false]";
  auto from_array = wrm::parse_administrator_task_entry(
      {"velquist", "--vq-run-mode-task-entry=" + encode(array)}, own_pid);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ((*from_array)->development_supervisor_process_id, 9u);
  EXPECT_TRUE((*from_array)->persist_preference);
}

TEST(AdministratorTaskEntry, PayloadOfExactly16384BytesIsDecoded) {
  // 12288 bytes of JSON (padded with white space) encode to 16384 characters.
  std::string json = task_payload_json();
  json.append(12288 - json.size(), ' ');
  const std::string payload = encode(json);
  ASSERT_EQ(payload.size(), 16384u);
  auto parsed = wrm::parse_administrator_task_entry(
      {"velquist", "--vq-run-mode-task-entry=" + payload}, own_pid);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(*parsed);
}

TEST(AdministratorTaskEntry, ErrorsInTheirOrder) {
  const std::string e = "--vq-run-mode-task-entry=";
  struct Case {
    std::string label;
    Args args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"two entries",
       {"velquist", e + "a", e + "b"},
       "administrator task entry cannot include unrelated arguments"},
      {"extra argument",
       {"velquist", e + encode(task_payload_json()), "--autostart"},
       "administrator task entry cannot include unrelated arguments"},
      {"empty", {"velquist", e}, "invalid administrator task entry payload"},
      {"too long",
       {"velquist", e + std::string(16385, 'A')},
       "invalid administrator task entry payload"},
      {"padded",
       {"velquist", e + encode(task_payload_json()) + "="},
       "invalid administrator task entry encoding"},
      {"standard alphabet", {"velquist", e + "ab+/"}, "invalid administrator task entry encoding"},
      {"not JSON", {"velquist", e + encode("{")}, "invalid administrator task entry payload"},
      {"missing key",
       {"velquist", e + encode("{\"token\":\"" + token + "\"}")},
       "invalid administrator task entry payload"},
      {"wrong type",
       {"velquist", e + encode("[\"" + token +
                               "\",\"5123\",\"administrator\",true,77,null,\"ordinary\",false]")},
       "invalid administrator task entry payload"},
      {"bad token",
       {"velquist",
        e + encode("[\"nope\",5123,\"administrator\",true,77,null,\"ordinary\",false]")},
       "invalid transition token"},
      {"ordinary target",
       {"velquist", e + encode(task_payload_json("ordinary"))},
       "administrator task entry has invalid intent"},
      {"repair intent",
       {"velquist", e + encode(task_payload_json("administrator", true))},
       "administrator task entry has invalid intent"},
  };
  for (const Case& c : cases) {
    auto parsed = wrm::parse_administrator_task_entry(c.args, own_pid);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.error(), c.error) << c.label;
  }
}

TEST(LifecycleSwitches, StrippedKeepingTheRest) {
  struct Case {
    Args in;
    Args out;
  };
  const Case cases[] = {
      {{"app", "--velquist-installer-relaunch", "velquist://x"}, {"app", "velquist://x"}},
      {{"app", "--vq-run-mode-transition-port=1", "a", "--vq-run-mode-task-entry=x", "b"},
       {"app", "a", "b"}},
      {{"app", "--velquist-installer-relaunch=1", "--vq-run-mode-task-entry"},
       {"app", "--velquist-installer-relaunch=1", "--vq-run-mode-task-entry"}},
  };
  for (const Case& c : cases) {
    Args args = c.in;
    wrm::strip_process_lifecycle_switches(args);
    EXPECT_EQ(args, c.out);
  }
}

}  // namespace
