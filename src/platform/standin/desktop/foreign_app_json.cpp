#include <array>
#include <utility>

#include "src/core/base64.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/png_decoder.h"

// The JSON of "app.start": the process, its windows and their behaviours.
namespace platform::standin {

namespace {

core::Result<Rect> read_rect(const core::Json& value, std::string_view name) {
  if (!value.is_object()) return std::unexpected(invalid_argument(name).error());
  Rect r;
  for (auto [key, field] :
       {std::pair{"left", &r.left}, {"top", &r.top}, {"right", &r.right}, {"bottom", &r.bottom}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer())
      return std::unexpected(invalid_argument(name).error());
    *field = it->get<std::int32_t>();
  }
  if (r.right <= r.left || r.bottom <= r.top)
    return std::unexpected(invalid_argument(name).error());
  return r;
}

template <class T>
core::Status read_optional(const core::Json& object, const char* name, T& out) {
  auto it = object.find(name);
  if (it == object.end()) return {};
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return invalid_argument(name);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return invalid_argument(name);
  } else {
    if (!it->is_number_unsigned()) return invalid_argument(name);
  }
  out = it->get<T>();
  return {};
}

constexpr std::array<std::pair<CopyMode, const char*>, 4> copy_mode_names{{
    {CopyMode::immediate, "immediate"},
    {CopyMode::delayed, "delayed"},
    {CopyMode::never, "never"},
    {CopyMode::hidden_window, "hidden_window"},
}};

constexpr std::array<std::pair<std::uint32_t, const char*>, 5> integrity_names{{
    {integrity_rid_low, "low"},
    {integrity_rid_medium, "medium"},
    {integrity_rid_medium_plus, "medium_plus"},
    {integrity_rid_high, "high"},
    {integrity_rid_system, "system"},
}};

core::Result<CopyBehaviour> read_copy(const core::Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_argument("copy").error());
  CopyBehaviour copy;
  std::string mode = "immediate";
  TRY(read_optional(value, "mode", mode));
  bool known = false;
  for (auto [candidate, name] : copy_mode_names) {
    if (mode == name) {
      copy.mode = candidate;
      known = true;
    }
  }
  if (!known) return std::unexpected(invalid_argument("copy.mode").error());
  TRY(read_optional(value, "delay_ms", copy.delay_ms));
  TRY(read_optional(value, "ctrl_c", copy.on_ctrl_c));
  TRY(read_optional(value, "wm_copy", copy.on_wm_copy));
  TRY(read_optional(value, "ctrl_insert", copy.on_ctrl_insert));
  return copy;
}

core::Result<ForeignWindowSpec> read_window(const core::Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_argument("windows").error());
  ForeignWindowSpec spec;
  TRY(read_optional(value, "class", spec.class_name));
  TRY(read_optional(value, "title", spec.title));
  if (auto it = value.find("rect"); it != value.end()) spec.rect = TRY(read_rect(*it, "rect"));
  TRY(read_optional(value, "visible", spec.visible));
  TRY(read_optional(value, "foreground", spec.foreground));
  TRY(read_optional(value, "affinity", spec.display_affinity));
  TRY(read_optional(value, "text", spec.text));
  if (auto it = value.find("selection"); it != value.end()) {
    if (!it->is_object() || !it->contains("start") || !it->contains("end") ||
        !(*it)["start"].is_number_unsigned() || !(*it)["end"].is_number_unsigned()) {
      return std::unexpected(invalid_argument("selection").error());
    }
    spec.selection_start = (*it)["start"].get<std::size_t>();
    spec.selection_end = (*it)["end"].get<std::size_t>();
  }
  std::string control = "document";
  TRY(read_optional(value, "control", control));
  if (control == "document") {
    spec.control = AccessibleControl::document;
  } else if (control == "edit") {
    spec.control = AccessibleControl::edit;
  } else if (control == "list") {
    spec.control = AccessibleControl::list;
  } else if (control == "button") {
    spec.control = AccessibleControl::button;
  } else if (control == "image") {
    spec.control = AccessibleControl::image;
  } else {
    return std::unexpected(invalid_argument("control").error());
  }
  spec.edit_control = control == "edit";
  if (auto it = value.find("drawnText"); it != value.end()) {
    if (!it->is_array() || spec.control != AccessibleControl::image || !spec.text.empty()) {
      return std::unexpected(invalid_argument("drawnText").error());
    }
    for (const auto& run : *it) spec.drawn_text.push_back(TRY(drawn_text_run_from_json(run)));
  }
  // {png (Base64), x, y}: pictures an image viewer shows under its text.
  if (auto it = value.find("drawnPictures"); it != value.end()) {
    if (!it->is_array() || spec.control != AccessibleControl::image)
      return std::unexpected(invalid_argument("drawnPictures").error());
    for (const auto& entry : *it) {
      if (!entry.is_object() || !entry.contains("png") || !entry["png"].is_string())
        return std::unexpected(invalid_argument("drawnPictures").error());
      auto bytes = core::base64_decode(entry["png"].get<std::string>());
      if (!bytes) return std::unexpected(invalid_argument("drawnPictures").error());
      auto image =
          decode_png(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (!image) return std::unexpected(invalid_argument("drawnPictures").error());
      DrawnPicture picture{std::make_shared<const BgraImage>(std::move(*image)), {}};
      TRY(read_optional(entry, "x", picture.origin.x));
      TRY(read_optional(entry, "y", picture.origin.y));
      spec.drawn_pictures.push_back(std::move(picture));
    }
  }
  if (auto it = value.find("items"); it != value.end()) {
    if (!it->is_array()) return std::unexpected(invalid_argument("items").error());
    for (const auto& item : *it) {
      if (!item.is_string()) return std::unexpected(invalid_argument("items").error());
      spec.list_items.push_back(item.get<std::string>());
    }
  }
  if (auto it = value.find("selectedItem"); it != value.end()) {
    if (!it->is_number_unsigned() || it->get<std::size_t>() >= spec.list_items.size()) {
      return std::unexpected(invalid_argument("selectedItem").error());
    }
    spec.selected_item = it->get<std::size_t>();
  }
  if (auto it = value.find("valueField"); it != value.end()) {
    if (!it->is_object()) return std::unexpected(invalid_argument("valueField").error());
    ValueFieldSpec field;
    TRY(read_optional(*it, "automationId", field.automation_id));
    TRY(read_optional(*it, "value", field.value));
    if (field.automation_id.empty()) return std::unexpected(invalid_argument("valueField").error());
    spec.value_field = std::move(field);
  }
  if (auto it = value.find("copy"); it != value.end()) spec.copy = TRY(read_copy(*it));
  if (auto it = value.find("cell"); it != value.end()) {
    if (!it->is_object()) return std::unexpected(invalid_argument("cell").error());
    std::uint32_t width = static_cast<std::uint32_t>(spec.layout.cell_width_px);
    std::uint32_t height = static_cast<std::uint32_t>(spec.layout.cell_height_px);
    TRY(read_optional(*it, "width", width));
    TRY(read_optional(*it, "height", height));
    if (width < 4 || height < 6 || width > 200 || height > 200)
      return std::unexpected(invalid_argument("cell").error());
    spec.layout.cell_width_px = static_cast<int>(width);
    spec.layout.cell_height_px = static_cast<int>(height);
  }
  return spec;
}

}  // namespace

core::Result<ForeignAppSpec> foreign_app_spec_from_json(const core::Json& json) {
  if (!json.is_object()) return core::fail("an application is an object");
  ForeignAppSpec spec;
  spec.process.image_path = "C:\\Program Files\\Notes\\notes.exe";
  TRY(read_optional(json, "image_path", spec.process.image_path));
  std::string integrity = "medium";
  TRY(read_optional(json, "integrity", integrity));
  bool known = false;
  for (auto [rid, name] : integrity_names) {
    if (integrity == name) {
      spec.process.integrity_rid = rid;
      known = true;
    }
  }
  if (!known) return core::fail("missing or invalid argument \"integrity\"");
  TRY(read_optional(json, "openable", spec.process.openable));
  if (json.contains("file_version")) {
    const core::Json& version = json.at("file_version");
    if (!version.is_array() || version.size() != 4)
      return core::fail("missing or invalid argument \"file_version\"");
    std::array<std::uint16_t, 4> parts{};
    for (std::size_t i = 0; i < 4; ++i) {
      const core::Json& part = version.at(i);
      if (!part.is_number_unsigned() || part.get<std::uint64_t>() > 0xFFFF) {
        return core::fail("missing or invalid argument \"file_version\"");
      }
      parts[i] = part.get<std::uint16_t>();
    }
    spec.process.file_version = FileVersion{parts[0], parts[1], parts[2], parts[3]};
  }
  TRY(read_optional(json, "hung", spec.hung));
  if (!json.contains("windows") || !json.at("windows").is_array() || json.at("windows").empty()) {
    return core::fail("missing or invalid argument \"windows\"");
  }
  const core::Json& windows = json.at("windows");
  for (std::size_t i = 0; i < windows.size(); ++i)
    spec.windows.push_back(TRY(read_window(windows.at(i))));
  return spec;
}

core::Json to_json(const StartedApp& app) {
  core::Json windows = core::Json::array();
  for (Hwnd hwnd : app.windows) windows.push_back(hwnd.value);
  return core::Json{{"pid", app.process_id},
                    {"thread", app.thread_id},
                    {"windows", windows},
                    {"hidden_window", app.hidden_window.value}};
}

}  // namespace platform::standin
