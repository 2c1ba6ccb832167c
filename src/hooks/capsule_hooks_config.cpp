#include "src/hooks/capsule_hooks_config.h"

#include <array>
#include <functional>
#include <string_view>

#include "src/hooks/instant_translation_config.h"

namespace velquist_lib::hooks {

namespace {

std::string type_name(const core::Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean `" + value.dump() + "`";
  if (value.is_number_integer() || value.is_number_unsigned())
    return "integer `" + value.dump() + "`";
  if (value.is_number()) return "floating point `" + value.dump() + "`";
  if (value.is_string()) return "string " + value.dump();
  if (value.is_array()) return "sequence";
  return "map";
}

core::Status invalid_type(const core::Json& value, std::string_view expected) {
  return core::fail("invalid type: " + type_name(value) + ", expected " + std::string(expected));
}

core::Status read_bool(const core::Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

core::Status read_string(const core::Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return {};
}

// An enumeration as its name, or as a map with that single key.
core::Result<std::string> variant_name(const core::Json& value, std::string_view enumeration) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1) return value.begin().key();
  if (value.is_object()) return core::fail("invalid value: map, expected map with a single key");
  return core::fail("invalid type: " + type_name(value) + ", expected string or map");
  (void)enumeration;
}

core::Status read_trigger_action(const core::Json& value, TriggerAction& out) {
  const std::string name = TRY(variant_name(value, "TriggerAction"));
  if (name == "copy")
    out = TriggerAction::copy;
  else if (name == "cut")
    out = TriggerAction::cut;
  else if (name == "selectAll")
    out = TriggerAction::select_all;
  else
    return core::fail("unknown variant `" + name + "`, expected one of `copy`, `cut`, `selectAll`");
  return {};
}

core::Status read_platform(const core::Json& value, ApplicationPlatform& out) {
  const std::string name = TRY(variant_name(value, "ApplicationPlatform"));
  if (name == "win32")
    out = ApplicationPlatform::win32;
  else if (name == "darwin")
    out = ApplicationPlatform::darwin;
  else if (name == "linux")
    out = ApplicationPlatform::linux_;
  else
    return core::fail("unknown variant `" + name + "`, expected one of `win32`, `darwin`, `linux`");
  return {};
}

core::Status read_kind(const core::Json& value, ApplicationFilterKind& out) {
  const std::string name = TRY(variant_name(value, "ApplicationFilterKind"));
  if (name == "executable-name")
    out = ApplicationFilterKind::executable_name;
  else if (name == "bundle-id")
    out = ApplicationFilterKind::bundle_id;
  else if (name == "designated-requirement")
    out = ApplicationFilterKind::designated_requirement;
  else if (name == "executable-path")
    out = ApplicationFilterKind::executable_path;
  else {
    return core::fail("unknown variant `" + name +
                      "`, expected one of `executable-name`, `bundle-id`, "
                      "`designated-requirement`, `executable-path`");
  }
  return {};
}

// One field of a record: its name, its reader, and whether it is required.
struct Field {
  std::string_view name;
  std::function<core::Status(const core::Json&)> read;
  bool required;
};

// The shared record rules: an object by key, an array by position, defaults
// for what is absent, the first absent required field reported.
core::Status read_record(const core::Json& value, std::string_view record,
                         const std::vector<Field>& fields) {
  std::vector<bool> seen(fields.size(), false);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (seen[i]) return core::fail("duplicate field `" + std::string(key) + "`");
        seen[i] = true;
        TRY(fields[i].read(member));
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required)
        return core::fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return {};
  }
  if (value.is_array()) {
    const std::string expected =
        "struct " + std::string(record) + " with " + std::to_string(fields.size()) + " elements";
    if (value.size() > fields.size()) {
      return core::fail("invalid length " + std::to_string(value.size()) +
                        ", expected fewer elements in array");
    }
    for (std::size_t i = 0; i < value.size(); ++i) TRY(fields[i].read(value[i]));
    for (std::size_t i = value.size(); i < fields.size(); ++i) {
      if (fields[i].required)
        return core::fail("invalid length " + std::to_string(i) + ", expected " + expected);
    }
    return {};
  }
  return invalid_type(value, "struct " + std::string(record));
}

template <class T>
core::Status read_list(const core::Json& value, std::vector<T>& out,
                       const std::function<core::Status(const core::Json&, T&)>& read_one) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  out.clear();
  for (const auto& element : value) {
    T item{};
    TRY(read_one(element, item));
    out.push_back(std::move(item));
  }
  return {};
}

core::Status read_presentation(const core::Json& value, InstantTranslationPresentation& out) {
  const std::string name = TRY(variant_name(value, "InstantTranslationPresentation"));
  if (name == "panel")
    out = InstantTranslationPresentation::panel;
  else if (name == "mini")
    out = InstantTranslationPresentation::mini;
  else
    return core::fail("unknown variant `" + name + "`, expected `panel` or `mini`");
  return {};
}

core::Status read_entry(const core::Json& value, ApplicationFilterEntry& entry) {
  return read_record(
      value, "ApplicationFilterEntry",
      {{"platform", [&](const core::Json& v) { return read_platform(v, entry.platform); }, true},
       {"kind", [&](const core::Json& v) { return read_kind(v, entry.kind); }, true},
       {"value", [&](const core::Json& v) { return read_string(v, entry.value); }, true},
       {"label", [&](const core::Json& v) { return read_string(v, entry.label); }, true}});
}

core::Status read_filter(const core::Json& value, ApplicationFilterConfigV2& filter) {
  const std::function<core::Status(const core::Json&, ApplicationFilterEntry&)> entry = read_entry;
  return read_record(
      value, "ApplicationFilterConfigV2",
      {{"version",
        [&](const core::Json& v) -> core::Status {
          if (!v.is_number_integer() && !v.is_number_unsigned()) return invalid_type(v, "u8");
          const auto number = v.get<std::int64_t>();
          if (number < 0 || number > 255)
            return core::fail("invalid value: integer `" + v.dump() + "`, expected u8");
          filter.version = static_cast<std::uint8_t>(number);
          return {};
        },
        true},
       {"blacklist", [&](const core::Json& v) { return read_list(v, filter.blacklist, entry); },
        true},
       {"whitelist", [&](const core::Json& v) { return read_list(v, filter.whitelist, entry); },
        true}});
}

}  // namespace

core::Result<CapsuleHooksConfig> capsule_hooks_config_from_json(const core::Json& value) {
  CapsuleHooksConfig config;
  const std::function<core::Status(const core::Json&, TriggerAction&)> action = read_trigger_action;
  TRY(read_record(
      value, "CapsuleHooksConfig",
      {{"enabled", [&](const core::Json& v) { return read_bool(v, config.enabled); }, false},
       {"trigger_actions",
        [&](const core::Json& v) { return read_list(v, config.trigger_actions, action); }, true},
       {"mouse_double_click_enabled",
        [&](const core::Json& v) { return read_bool(v, config.mouse_double_click_enabled); }, true},
       {"drag_select_enabled",
        [&](const core::Json& v) { return read_bool(v, config.drag_select_enabled); }, false},
       {"mouse_triple_click_enabled",
        [&](const core::Json& v) { return read_bool(v, config.mouse_triple_click_enabled); },
        false},
       {"shift_click_select_enabled",
        [&](const core::Json& v) { return read_bool(v, config.shift_click_select_enabled); },
        false},
       {"long_press_enabled",
        [&](const core::Json& v) { return read_bool(v, config.long_press_enabled); }, false},
       {"text_selection_enabled",
        [&](const core::Json& v) { return read_bool(v, config.text_selection_enabled); }, true},
       {"app_filter", [&](const core::Json& v) { return read_filter(v, config.app_filter); },
        false}}));
  return config;
}

core::Result<ApplicationFilterConfigV2> application_filter_config_from_json(
    const core::Json& value) {
  ApplicationFilterConfigV2 filter;
  TRY(read_filter(value, filter));
  return filter;
}

core::Result<SelectionInstantTranslationConfig> selection_instant_translation_config_from_json(
    const core::Json& value) {
  SelectionInstantTranslationConfig config;
  TRY(read_record(
      value, "SelectionInstantTranslationConfig",
      {{"enabled", [&](const core::Json& v) { return read_bool(v, config.enabled); }, true},
       {"presentation",
        [&](const core::Json& v) { return read_presentation(v, config.presentation); }, true},
       {"panelVisibleOnly",
        [&](const core::Json& v) { return read_bool(v, config.panel_visible_only); }, true},
       {"compatibilityCopy",
        [&](const core::Json& v) { return read_bool(v, config.compatibility_copy); }, true}}));
  return config;
}

}  // namespace velquist_lib::hooks
