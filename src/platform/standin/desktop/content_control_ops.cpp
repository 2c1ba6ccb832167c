#include <algorithm>

#include "src/core/base64.h"
#include "src/core/utf.h"
#include "src/platform/shell_open.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/default_browser_model.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/ocr_model.h"
#include "src/platform/standin/desktop/png_encoder.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/standin/desktop/uia_model.h"

// The content's rows of the control table: foreign applications, their text,
// the clipboard and the screen.
namespace platform::standin {

namespace {

// Writes that no window of the model makes (the control channel's) come from this task.
constexpr ClipboardTask control_writer_task = 0xFFFFFF02u;

core::Result<Hwnd> document_argument(Desktop& desktop, const core::Json& request) {
  std::int64_t value = TRY(integer_argument(request, "hwnd"));
  Hwnd hwnd{static_cast<std::uintptr_t>(value)};
  if (!foreign_apps(desktop).document(hwnd))
    return core::fail("the window is not a foreign application's document");
  return hwnd;
}

core::Result<core::Json> app_start(Desktop& desktop, const core::Json& request) {
  ForeignAppSpec spec = TRY(foreign_app_spec_from_json(request));
  StartedApp app = TRY(foreign_apps(desktop).start(spec));
  return to_json(app);
}

core::Result<core::Json> app_stop(Desktop& desktop, const core::Json& request) {
  std::int64_t pid = TRY(integer_argument(request, "pid"));
  TRY(foreign_apps(desktop).stop(static_cast<ProcessId>(pid)));
  return core::Json::object();
}

// "start"/"end" in UTF-16 units, or "text": the first place it occurs.
core::Result<core::Json> text_select(Desktop& desktop, const core::Json& request) {
  Hwnd hwnd = TRY(document_argument(desktop, request));
  ForeignDocument doc = *foreign_apps(desktop).document(hwnd);
  std::size_t start = 0, end = 0;
  if (auto it = request.find("text"); it != request.end()) {
    if (!it->is_string()) return core::fail("missing or invalid argument \"text\"");
    std::u16string wanted = core::utf8_to_utf16(it->get<std::string>());
    std::size_t at = doc.text.find(wanted);
    if (wanted.empty() || at == std::u16string::npos)
      return core::fail("the text is not in the document");
    start = at;
    end = at + wanted.size();
  } else {
    std::int64_t from = TRY(integer_argument(request, "start"));
    std::int64_t to = TRY(integer_argument(request, "end"));
    if (from < 0 || to < from || static_cast<std::size_t>(to) > doc.text.size()) {
      return core::fail("the range is outside the document");
    }
    start = static_cast<std::size_t>(from);
    end = static_cast<std::size_t>(to);
  }
  TRY(foreign_apps(desktop).select(hwnd, start, end));
  return core::Json{{"start", start}, {"end", end}};
}

// The document as the window holds it, and its selection as the
// accessibility tree reports it (TextPattern's selection and its rectangles).
core::Result<core::Json> text_read(Desktop& desktop, const core::Json& request) {
  Hwnd hwnd = TRY(document_argument(desktop, request));
  ForeignDocument doc = *foreign_apps(desktop).document(hwnd);
  core::Json answer{{"text", core::utf16_to_utf8_lossy(doc.text)},
                    {"selection", {{"start", doc.selection_start}, {"end", doc.selection_end}}}};
  std::shared_ptr<UiaElement> element = uia_model(desktop).element_for(hwnd, true);
  auto pattern = element->text_pattern();
  if (!pattern || !*pattern) return core::fail("the document offers no text pattern");
  auto ranges = (*pattern)->get_selection();
  if (!ranges)
    return core::fail("the text pattern's selection failed (" + hresult_hex(ranges.error()) + ")");
  core::Json selected = core::Json::array();
  for (const std::shared_ptr<UiaTextRange>& range : *ranges) {
    auto text = range->get_text(-1);
    auto rects = range->get_bounding_rectangles();
    core::Json rect_list = core::Json::array();
    if (rects) {
      for (const Rect& r : *rects) rect_list.push_back(rect_json(r));
    }
    selected.push_back(core::Json{{"text", text.value_or("")}, {"rects", rect_list}});
  }
  answer["accessible_selection"] = selected;
  auto control = element->current_control_type();
  answer["control_type"] = control.value_or(0);
  return answer;
}

core::Result<core::Json> clipboard_read(Desktop& desktop, const core::Json&) {
  ClipboardModel& clipboard = clipboard_model(desktop);
  core::Json formats = core::Json::array();
  for (const ClipboardItem& item : clipboard.items()) {
    core::Json entry{{"format", item.format},
                     {"bytes", core::base64_encode(std::span<const std::uint8_t>(item.bytes))}};
    if (auto name = clipboard.format_name(item.format)) entry["name"] = *name;
    if (item.synthesized) entry["synthesized"] = true;
    formats.push_back(std::move(entry));
  }
  return core::Json{{"sequence", clipboard.sequence_number()},
                    {"owner", clipboard.owner().value},
                    {"formats", formats}};
}

// "formats": [{"format": 13 | "name": "PNG", "bytes": Base64}], written at once
// as another application would (or after "delay_ms"). "hold_ms" instead keeps
// the clipboard open by another application for that long.
core::Result<core::Json> clipboard_write(Desktop& desktop, const core::Json& request) {
  ClipboardModel& clipboard = clipboard_model(desktop);
  if (auto hold = request.find("hold_ms"); hold != request.end()) {
    if (!hold->is_number_unsigned()) return core::fail("missing or invalid argument \"hold_ms\"");
    clipboard.hold_open(control_writer_task, null_hwnd,
                        std::chrono::milliseconds(hold->get<std::uint64_t>()));
    return core::Json{{"sequence", clipboard.sequence_number()}};
  }
  if (!request.contains("formats") || !request.at("formats").is_array() ||
      request.at("formats").empty()) {
    return core::fail("missing or invalid argument \"formats\"");
  }
  const core::Json& formats = request.at("formats");
  ClipboardWrite write;
  write.task = control_writer_task;
  if (request.contains("owner")) {
    if (!request.at("owner").is_number_unsigned())
      return core::fail("missing or invalid argument \"owner\"");
    write.owner = Hwnd{request.at("owner").get<std::uintptr_t>()};
  }
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const core::Json& entry = formats.at(i);
    if (!entry.is_object()) return core::fail("missing or invalid argument \"formats\"");
    ClipboardItem item;
    if (entry.contains("name") && entry.at("name").is_string()) {
      auto id = clipboard.register_format(entry.at("name").get<std::string>());
      if (!id) return core::fail("the format name was refused");
      item.format = *id;
    } else if (entry.contains("format") && entry.at("format").is_number_unsigned() &&
               entry.at("format").get<std::uint64_t>() > 0 &&
               entry.at("format").get<std::uint64_t>() <= 0xFFFF) {
      item.format = entry.at("format").get<std::uint32_t>();
    } else {
      return core::fail("missing or invalid argument \"format\"");
    }
    std::string bytes = TRY(string_argument(entry, "bytes"));
    auto decoded = core::base64_decode(bytes);
    if (!decoded) return core::fail("\"bytes\" is not Base64: " + decoded.error());
    item.bytes = std::move(*decoded);
    write.items.push_back(std::move(item));
  }
  std::uint64_t delay_ms = 0;
  if (auto delay = request.find("delay_ms"); delay != request.end()) {
    if (!delay->is_number_unsigned()) return core::fail("missing or invalid argument \"delay_ms\"");
    delay_ms = delay->get<std::uint64_t>();
  }
  if (delay_ms == 0) {
    clipboard.write_now(std::move(write));
  } else {
    clipboard.write_at(desktop.clock().monotonic() + std::chrono::milliseconds(delay_ms),
                       std::move(write));
  }
  return core::Json{{"sequence", clipboard.sequence_number()}};
}

// Returns once the automation events raised so far have reached their
// handlers, as they would have by the time a person's next step lands.
core::Result<core::Json> uia_settle(Desktop& desktop, const core::Json&) {
  uia_model(desktop).settle_events();
  return core::Json::object();
}

// "rect" in virtual-screen pixels; every monitor when absent. With "seen"
// true, what a person sees (windows excluded from capture included).
core::Result<core::Json> screen_grab(Desktop& desktop, const core::Json& request) {
  Rect area;
  if (request.contains("rect")) {
    const core::Json& rect = request.at("rect");
    if (!rect.is_object()) return core::fail("missing or invalid argument \"rect\"");
    for (auto [key, field] : {std::pair{"left", &area.left},
                              {"top", &area.top},
                              {"right", &area.right},
                              {"bottom", &area.bottom}}) {
      if (!rect.contains(key) || !rect.at(key).is_number_integer()) {
        return core::fail("missing or invalid argument \"rect\"");
      }
      *field = rect.at(key).get<std::int32_t>();
    }
  } else {
    for (const MonitorSpec& monitor : desktop.monitors()) area = union_rects(area, monitor.rect);
  }
  constexpr std::int64_t max_grab_pixels = 8192LL * 8192LL;
  if (area.empty() || static_cast<std::int64_t>(area.width()) * area.height() > max_grab_pixels) {
    return core::fail("missing or invalid argument \"rect\"");
  }
  const bool seen =
      request.contains("seen") && request.at("seen").is_boolean() && request.at("seen").get<bool>();
  ScreenModel& screen = screen_model(desktop);
  BgraImage image = screen.compose(area, seen);
  const int width = image.width;
  const int height = image.height;
  auto png = encode_png(image);
  screen.recycle(std::move(image));
  if (!png) return core::fail(png.error());
  return core::Json{{"width", width},
                    {"height", height},
                    {"rect", rect_json(area)},
                    {"png", core::base64_encode(std::span<const std::uint8_t>(*png))}};
}

// What the program asked the shell to open (links, files, folders), oldest first.
core::Result<core::Json> opener_list(Desktop&, const core::Json&) {
  core::Json opened = core::Json::array();
  for (core::Json& request : standin_open_requests()) opened.push_back(std::move(request));
  return core::Json{{"opened", std::move(opened)}};
}

// The user's default browser ("https" association): {"executable"?, "command"?}
// sets it, a member left out or null has no association; {} without members
// leaves it. Answers the record as it stands.
core::Result<core::Json> browser_default(Desktop& desktop, const core::Json& request) {
  DefaultBrowserModel& model = default_browser_model(desktop);
  if (request.contains("executable") || request.contains("command")) {
    model.set_record(default_browser_record_from_json(request));
  }
  return core::Json{{"browser", to_json(model.record())}};
}

}  // namespace

// The words an image-only window drew and where (screen physical pixels).
core::Result<core::Json> app_drawn_words(Desktop& desktop, const core::Json& request) {
  Hwnd hwnd = TRY(document_argument(desktop, request));
  core::Json words = core::Json::array();
  for (const DrawnWord& word : TRY(foreign_apps(desktop).drawn_words(hwnd)))
    words.push_back(to_json(word));
  return core::Json{{"words", std::move(words)}};
}

// A scripted fault of one system call by its name: "fail" (with "code", a
// last-error code or an HRESULT's bits), "null" (success without an object),
// "delay" ("delay_ms" of model time) or "block" (until "fault.release");
// "count" calls, every call when negative.
core::Result<core::Json> fault_set(Desktop& desktop, const core::Json& request) {
  const std::string call = TRY(string_argument(request, "call"));
  const std::string mode = TRY(string_argument(request, "mode"));
  const std::int64_t count =
      request.contains("count") ? TRY(integer_argument(request, "count")) : 1;
  FaultTable& faults = desktop.faults();
  if (mode == "fail") {
    faults.fail_next(call, static_cast<std::uint32_t>(TRY(integer_argument(request, "code"))),
                     static_cast<std::int32_t>(count));
  } else if (mode == "null") {
    faults.null_next(call, static_cast<std::int32_t>(count));
  } else if (mode == "delay") {
    faults.delay_next(call, static_cast<std::uint32_t>(TRY(integer_argument(request, "delay_ms"))),
                      static_cast<std::int32_t>(count));
  } else if (mode == "block") {
    faults.block(call);
  } else {
    return core::fail("missing or invalid argument \"mode\"");
  }
  return core::Json::object();
}

core::Result<core::Json> fault_release(Desktop& desktop, const core::Json& request) {
  const std::string call = TRY(string_argument(request, "call"));
  desktop.faults().release(call);
  desktop.faults().clear(call);
  return core::Json{{"calls", desktop.faults().calls(call)}};
}

// The user's profile languages the OCR engine tries, in order.
core::Result<core::Json> ocr_profile_languages(Desktop& desktop, const core::Json& request) {
  auto it = request.find("languages");
  if (it == request.end() || !it->is_array())
    return core::fail("missing or invalid argument \"languages\"");
  std::vector<std::string> tags;
  for (const auto& tag : *it) {
    if (!tag.is_string()) return core::fail("missing or invalid argument \"languages\"");
    tags.push_back(tag.get<std::string>());
  }
  ocr_model(desktop).set_profile_languages(std::move(tags));
  return core::Json::object();
}

void register_content_control_ops(ControlOpTable& table) {
  table.add("opener.list", opener_list);
  table.add("browser.default", browser_default);
  table.add("fault.set", fault_set);
  table.add("fault.release", fault_release);
  table.add("ocr.profileLanguages", ocr_profile_languages);
  table.add("app.drawnWords", app_drawn_words);
  table.add("app.start", app_start);
  table.add("app.stop", app_stop);
  table.add("text.select", text_select);
  table.add("text.read", text_read);
  table.add("uia.settle", uia_settle);
  table.add("clipboard.read", clipboard_read);
  table.add("clipboard.write", clipboard_write);
  table.add("screen.grab", screen_grab);
}

}  // namespace platform::standin
