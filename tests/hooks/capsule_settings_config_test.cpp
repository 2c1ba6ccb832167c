#include "src/hooks/capsule_settings_config.h"

#include <gtest/gtest.h>

#include <string>

#include "src/hooks/capsule_hooks_config_text.h"

namespace velquist_lib::hooks {
namespace {

// The stored settings as the hooks get them at activation: the line shows
// every switch, the actions and the filter.
TEST(CapsuleSettingsConfig, StoredSettingsGiveTheHooksTheirSwitchesActionsAndFilter) {
  const std::string defaults =
      "double_click=true, drag_select=true, triple_click=true, shift_click_select=true, "
      "long_press=true, text_selection=false";
  const std::string no_filter =
      "app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [], whitelist: [] }";
  const std::string notepad =
      "ApplicationFilterEntry { platform: Win32, kind: ExecutableName, value: \"notepad.exe\", "
      "label: \"notepad.exe\" }";
  struct Case {
    const char* name;
    const char* json;
    std::string line;
  };
  const Case cases[] = {
      {"no settings", "null",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults + ", " + no_filter},
      {"settings that are not an object", "[true,false]",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults + ", " + no_filter},
      {"preset triggers in their own order", R"({"presetTriggers":{"selectAll":true,"copy":true}})",
       "[HooksConfig] activation enabled=true trigger_actions=[Copy, SelectAll], " + defaults +
           ", " + no_filter},
      {"a trigger that is not true is left out",
       R"({"presetTriggers":{"cut":"yes","copy":false,"selectAll":true}})",
       "[HooksConfig] activation enabled=true trigger_actions=[SelectAll], " + defaults + ", " +
           no_filter},
      {"switches that are not booleans take their defaults",
       R"({"enabled":"off","textSelectionEnabled":1,"dragSelectEnabled":null})",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults + ", " + no_filter},
      {"switches as stored",
       R"({"enabled":false,"mouseDoubleClickEnabled":false,"dragSelectEnabled":false,
           "mouseTripleClickEnabled":false,"shiftClickSelectEnabled":false,
           "longPressEnabled":false,"textSelectionEnabled":true})",
       "[HooksConfig] activation enabled=false trigger_actions=[], double_click=false, "
       "drag_select=false, triple_click=false, shift_click_select=false, long_press=false, "
       "text_selection=true, " +
           no_filter},
      {"a filter of version 2 is used as it is",
       R"({"appFilter":{"version":2,"blacklist":[{"platform":"win32","kind":"executable-name",
           "value":"notepad.exe","label":"notepad.exe","note":"kept out"}],"whitelist":[]},
           "blacklist":["other.exe"]})",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults +
           ", app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [" + notepad +
           "], whitelist: [] }"},
      {"a filter of version 1 gives way to the older lists",
       R"({"appFilter":{"version":1,"blacklist":[],"whitelist":[]},
           "blacklist":["  notepad.exe ","", "   ", 7]})",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults +
           ", app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [" + notepad +
           "], whitelist: [] }"},
      {"an entry without its label makes the filter unreadable",
       R"({"appFilter":{"version":2,"blacklist":[{"platform":"win32","kind":"executable-name",
           "value":"word.exe"}],"whitelist":[]},"whitelist":["notepad.exe"]})",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults +
           ", app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [], whitelist: [" +
           notepad + "] }"},
      {"a platform written with a capital letter does not read",
       R"({"appFilter":{"version":2,"blacklist":[{"platform":"Win32","kind":"executable-name",
           "value":"word.exe","label":"Word"}],"whitelist":[]}})",
       "[HooksConfig] activation enabled=true trigger_actions=[], " + defaults + ", " + no_filter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapsuleHooksConfig config = capsule_hooks_config_from_settings(core::Json::parse(c.json));
    EXPECT_EQ(capsule_hooks_activation_line(config), c.line);
  }
}

}  // namespace
}  // namespace velquist_lib::hooks
