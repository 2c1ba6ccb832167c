#include "src/hooks/capsule_settings_config.h"

#include <string>
#include <utility>
#include <vector>

#include "src/hooks/application_identity.h"

namespace velquist_lib::hooks {

namespace {

bool switch_of(const core::Json& settings, const char* key, bool fallback) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The strings of an older list; anything else in it is skipped.
std::vector<ApplicationFilterEntry> older_list(const core::Json& settings, const char* key) {
  std::vector<std::string> names;
  const auto found = settings.find(key);
  if (found != settings.end() && found->is_array()) {
    for (const auto& item : *found) {
      if (item.is_string()) names.push_back(item.get<std::string>());
    }
  }
  return legacy_application_filter_entries(names);
}

ApplicationFilterConfigV2 filter_of(const core::Json& settings) {
  if (const auto stored = settings.find("appFilter"); stored != settings.end()) {
    auto filter = application_filter_config_from_json(*stored);
    if (filter && filter->version == 2) return std::move(*filter);
  }
  ApplicationFilterConfigV2 filter;
  filter.version = 2;
  filter.blacklist = older_list(settings, "blacklist");
  filter.whitelist = older_list(settings, "whitelist");
  return filter;
}

}  // namespace

CapsuleHooksConfig capsule_hooks_config_from_settings(const core::Json& value) {
  const core::Json settings = value.is_object() ? value : core::Json::object();
  CapsuleHooksConfig config;
  config.enabled = switch_of(settings, "enabled", true);
  if (const auto presets = settings.find("presetTriggers");
      presets != settings.end() && presets->is_object()) {
    const std::pair<const char*, TriggerAction> actions[] = {
        {"copy", TriggerAction::copy},
        {"cut", TriggerAction::cut},
        {"selectAll", TriggerAction::select_all},
    };
    for (const auto& [key, action] : actions) {
      if (switch_of(*presets, key, false)) config.trigger_actions.push_back(action);
    }
  }
  config.mouse_double_click_enabled = switch_of(settings, "mouseDoubleClickEnabled", true);
  config.drag_select_enabled = switch_of(settings, "dragSelectEnabled", true);
  config.mouse_triple_click_enabled = switch_of(settings, "mouseTripleClickEnabled", true);
  config.shift_click_select_enabled = switch_of(settings, "shiftClickSelectEnabled", true);
  config.long_press_enabled = switch_of(settings, "longPressEnabled", true);
  config.text_selection_enabled = switch_of(settings, "textSelectionEnabled", false);
  config.app_filter = filter_of(settings);
  return config;
}

}  // namespace velquist_lib::hooks
