#include "src/hooks/capsule_hooks_config_text.h"

#include <fmt/format.h>

#include <string_view>

namespace velquist_lib::hooks {

namespace {

std::string_view platform_debug_name(ApplicationPlatform platform) {
  switch (platform) {
    case ApplicationPlatform::win32:
      return "Win32";
    case ApplicationPlatform::darwin:
      return "Darwin";
    case ApplicationPlatform::linux_:
      return "Linux";
  }
  return "Win32";
}

std::string_view kind_debug_name(ApplicationFilterKind kind) {
  switch (kind) {
    case ApplicationFilterKind::executable_name:
      return "ExecutableName";
    case ApplicationFilterKind::bundle_id:
      return "BundleId";
    case ApplicationFilterKind::designated_requirement:
      return "DesignatedRequirement";
    case ApplicationFilterKind::executable_path:
      return "ExecutablePath";
  }
  return "ExecutableName";
}

// A user's text in quotes, its quotes, backslashes and control characters
// escaped so one entry cannot break the line apart.
std::string escaped_in_quotes(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F)
          out += fmt::format("\\u{{{:x}}}", byte);
        else
          out += c;
    }
  }
  return out + "\"";
}

std::string entry_text(const ApplicationFilterEntry& entry) {
  return fmt::format("ApplicationFilterEntry {{ platform: {}, kind: {}, value: {}, label: {} }}",
                     platform_debug_name(entry.platform), kind_debug_name(entry.kind),
                     escaped_in_quotes(entry.value), escaped_in_quotes(entry.label));
}

std::string entries_text(const std::vector<ApplicationFilterEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += entry_text(entries[i]);
  }
  return out + "]";
}

std::string actions_text(const std::vector<TriggerAction>& actions) {
  std::string out = "[";
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) out += ", ";
    out += trigger_action_text(actions[i]);
  }
  return out + "]";
}

}  // namespace

std::string application_filter_text(const ApplicationFilterConfigV2& filter) {
  return fmt::format("ApplicationFilterConfigV2 {{ version: {}, blacklist: {}, whitelist: {} }}",
                     filter.version, entries_text(filter.blacklist),
                     entries_text(filter.whitelist));
}

namespace {

// Everything after `enabled`, as both lines show it.
std::string switches_text(const CapsuleHooksConfig& config) {
  return fmt::format(
      "trigger_actions={}, double_click={}, drag_select={}, triple_click={}, "
      "shift_click_select={}, long_press={}, text_selection={}, app_filter={}",
      actions_text(config.trigger_actions), config.mouse_double_click_enabled,
      config.drag_select_enabled, config.mouse_triple_click_enabled,
      config.shift_click_select_enabled, config.long_press_enabled, config.text_selection_enabled,
      application_filter_text(config.app_filter));
}

}  // namespace

std::string capsule_hooks_config_line(const CapsuleHooksConfig& config) {
  return fmt::format("[HooksConfig] enabled={}, {}", config.enabled, switches_text(config));
}

std::string capsule_hooks_activation_line(const CapsuleHooksConfig& config) {
  return fmt::format("[HooksConfig] activation enabled={} {}", config.enabled,
                     switches_text(config));
}

}  // namespace velquist_lib::hooks
