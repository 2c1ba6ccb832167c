#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/hooks/keyboard_hook.h"

// What the renderer's capsule settings tell the hooks: which gestures and
// keyboard actions may trigger a capture, and which applications are
// filtered. Read from an object (keys by name, unknown keys ignored) or an
// array (fields by position), with the defaults of the absent fields.
namespace velquist_lib::hooks {

enum class ApplicationPlatform { win32, darwin, linux_ };
enum class ApplicationFilterKind {
  executable_name,
  bundle_id,
  designated_requirement,
  executable_path
};

struct ApplicationFilterEntry {
  ApplicationPlatform platform = ApplicationPlatform::win32;
  ApplicationFilterKind kind = ApplicationFilterKind::executable_name;
  std::string value;
  std::string label;
};

struct ApplicationFilterConfigV2 {
  std::uint8_t version = 2;
  std::vector<ApplicationFilterEntry> blacklist;
  std::vector<ApplicationFilterEntry> whitelist;
};

struct CapsuleHooksConfig {
  bool enabled = true;
  std::vector<TriggerAction> trigger_actions;
  bool mouse_double_click_enabled = false;
  bool drag_select_enabled = false;
  bool mouse_triple_click_enabled = true;
  bool shift_click_select_enabled = true;
  bool long_press_enabled = true;
  bool text_selection_enabled = false;
  ApplicationFilterConfigV2 app_filter;
};

// The decoding failure's text, e.g. "missing field `trigger_actions`".
core::Result<CapsuleHooksConfig> capsule_hooks_config_from_json(const core::Json& value);

// Version, blacklist and whitelist all required; an unreadable entry makes
// the whole filter unreadable.
core::Result<ApplicationFilterConfigV2> application_filter_config_from_json(
    const core::Json& value);

}  // namespace velquist_lib::hooks
