#include "src/hooks/copy_key_observation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/hooks/modifier_state.h"
#include "src/platform/windowing.h"
#include "tests/hooks/hooks_fixture.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::hooks {
namespace {

platform::KbdLlHookStruct key_event(std::uint32_t vk, std::uint32_t scan = 0) {
  platform::KbdLlHookStruct info;
  info.vk_code = vk;
  info.scan_code = scan;
  return info;
}

TEST(CopyKeyObservation, NotesTheCopyKeysUntilTheDeadline) {
  struct Case {
    const char* name;
    bool armed;
    std::int64_t now;
    std::uint32_t vk;
    std::uint32_t scan;
    bool noted;
  };
  constexpr std::int64_t deadline = 10'000;
  const Case cases[] = {
      {"C while armed", true, 9'000, 0x43, 0x2E, true},
      {"left Ctrl while armed", true, 9'000, platform::vk::lcontrol, 0x1D, true},
      {"Insert while armed", true, 9'000, 0x2D, 0, true},
      {"any key with the Insert scan code", true, 9'000, 0x60, 0x52, true},
      {"at the deadline", true, deadline, 0x43, 0, true},
      {"past the deadline", true, deadline + 1, 0x43, 0, false},
      {"another key", true, 9'000, 0x44, 0x20, false},
      {"not armed", false, 9'000, 0x43, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopyKeyObservation observation;
    if (c.armed) observation.arm("clipboard-copy", "sel-7", deadline);
    const auto noted = observation.observe(c.now, platform::wm::keydown, key_event(c.vk, c.scan),
                                           modifier_mask::ctrl);
    ASSERT_EQ(noted.has_value(), c.noted);
    if (!noted) continue;
    EXPECT_EQ(noted->scope, "clipboard-copy");
    EXPECT_EQ(*noted->diagnostic_id, "sel-7");
    EXPECT_EQ(noted->message, "keydown");
    EXPECT_EQ(noted->vk, c.vk);
    EXPECT_TRUE(noted->cached_ctrl);
    EXPECT_FALSE(noted->cached_shift);
  }
}

TEST(CopyKeyObservation, DisarmingStopsIt) {
  CopyKeyObservation observation;
  observation.arm("clipboard-copy", "sel-8", 10'000);
  EXPECT_TRUE(observation.observe(1, platform::wm::syskeyup, key_event(0x43), 0));
  EXPECT_EQ(observation.observe(1, platform::wm::syskeyup, key_event(0x43), 0)->message,
            "sys-keyup");
  observation.disarm();
  EXPECT_FALSE(observation.observe(1, platform::wm::keydown, key_event(0x43), 0));
}

TEST(CopyKeyObservation, TheRecordCarriesTheFlagWordsAndBothModifierSets) {
  CopyKeyRecord record;
  record.scope = "clipboard-copy";
  record.diagnostic_id = std::make_shared<const std::string>("sel-9");
  record.message = "keyup";
  record.vk = 0x2D;
  record.scan_code = 0x52;
  record.flags = platform::llkhf::extended | platform::llkhf::injected | platform::llkhf::up;
  record.cached_ctrl = true;
  record.async_shift = true;
  const auto event = keyboard_copy_debug_event(record);
  EXPECT_EQ(event.scope, "clipboard-copy");
  EXPECT_EQ(event.diagnostic_id, "sel-9");
  EXPECT_EQ(event.message_name, "keyup");
  EXPECT_EQ(event.flags, 0x91u);
  EXPECT_TRUE(event.extended);
  EXPECT_TRUE(event.injected);
  EXPECT_TRUE(event.up);
  EXPECT_FALSE(event.lower_il_injected);
  EXPECT_FALSE(event.alt_down);
  EXPECT_TRUE(event.physical_ctrl);
  EXPECT_FALSE(event.physical_shift);
  EXPECT_FALSE(event.logical_ctrl);
  EXPECT_TRUE(event.logical_shift);
}

class CopyKeyLogTest : public testing::HooksTest {};

// The armed hook's key reaches the log writer, which writes it with the
// codes in hexadecimal.
TEST_F(CopyKeyLogTest, AnArmedHookWritesTheKeyThroughTheLogWriter) {
  VQ_IN_OWN_PROCESS({
    runtime_logging::testing::TempFolder folder;
    runtime_logging::RuntimeLogState state(runtime_logging::build_initial_runtime_log_snapshot(
        {std::nullopt, runtime_logging::StoredLevelValue{"debug"}, false}));
    ASSERT_TRUE(runtime_logging::start_runtime_log_writer(folder.path(), state));
    start_hooks();
    runtime().keyboard_hook().copy_key_observation().arm("clipboard-copy", "sel-5",
                                                         clock_.unix_ms() + 1000);
    desktop().inject_key(0x43, false, 0x2E, false);
    runtime().stop_input_hooks();
    runtime_logging::shutdown_runtime_log_writer(runtime_logging::log_exit_shutdown_budget_ms);
    const auto lines = runtime_logging::testing::read_lines(folder.path() / "Velquist.log");
    const std::string expected =
        " DEBUG runtime_logging semanticKind=step [kb-copy-debug] scope=clipboard-copy "
        "diagnosticId=sel-5 msg=keydown vk=0x43 scan=0x2E flags=0x0 injected=false "
        "lowerIlInjected=false extended=false altDown=false up=false physical=ctrl=false "
        "shift=false alt=false logical=ctrl=false shift=false alt=false";
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(expected) != std::string::npos; }))
        << "no copy-key line among " << lines.size() << " lines";
  });
}

}  // namespace
}  // namespace velquist_lib::hooks
