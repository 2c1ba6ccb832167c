#include "src/shell/services/dialog_service.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/message_box.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/file_dialogs.h"

namespace shell::services {

namespace {

constexpr std::string_view open_command = "open";
constexpr std::string_view save_command = "save";
constexpr std::string_view message_command = "message";

namespace style = platform::message_box_style;
namespace button = platform::message_box_button;

struct ButtonSet {
  std::string_view name;
  std::uint32_t style;
};
constexpr std::array<ButtonSet, 4> button_sets{{
    {"Ok", style::ok},
    {"OkCancel", style::ok_cancel},
    {"YesNo", style::yes_no},
    {"YesNoCancel", style::yes_no_cancel},
}};

struct KindIcon {
  std::string_view name;
  std::uint32_t style;
};
constexpr std::array<KindIcon, 3> kind_icons{{
    {"info", style::icon_information},
    {"warning", style::icon_warning},
    {"error", style::icon_error},
}};

struct ButtonAnswer {
  std::int32_t id;
  std::string_view text;
};
constexpr std::array<ButtonAnswer, 4> button_answers{{
    {button::ok, "Ok"},
    {button::cancel, "Cancel"},
    {button::yes, "Yes"},
    {button::no, "No"},
}};

core::Result<const core::Json*, core::Json> options_of(const Invoke& call,
                                                       std::string_view command) {
  const core::Json* options = TRY(find_argument(call, command, "options", true));
  if (options != nullptr && !options->is_object())
    return core::fail(invalid_args(command, "options", invalid_type_text(*options, "an object")));
  return options;
}

core::Result<std::vector<platform::FileDialogFilter>, core::Json> filters_of(
    const core::Json& options, std::string_view command) {
  std::vector<platform::FileDialogFilter> filters;
  auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  if (!found->is_array()) {
    return core::fail(
        invalid_args(command, "options", "filters: " + invalid_type_text(*found, "a list")));
  }
  for (const core::Json& filter : *found) {
    const bool named = filter.is_object() && filter.contains("name") && filter["name"].is_string();
    const bool listed = named && filter.contains("extensions") && filter["extensions"].is_array();
    if (!listed) {
      return core::fail(
          invalid_args(command, "options", "each filter needs a name and a list of extensions"));
    }
    platform::FileDialogFilter entry{filter["name"].get<std::string>(), {}};
    for (const core::Json& extension : filter["extensions"]) {
      if (!extension.is_string())
        return core::fail(invalid_args(command, "options", "a filter's extensions are texts"));
      entry.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(entry));
  }
  return filters;
}

core::Result<std::string, core::Json> optional_text(const core::Json& options,
                                                    std::string_view command,
                                                    std::string_view member) {
  auto found = options.find(member);
  if (found == options.end() || found->is_null()) return std::string();
  if (!found->is_string()) {
    return core::fail(invalid_args(
        command, "options", std::string(member) + ": " + invalid_type_text(*found, "a string")));
  }
  return found->get<std::string>();
}

// The page's options as the dialog port takes them; unknown members are left alone.
core::Result<platform::OpenFileDialogRequest, core::Json> open_request_of(const Invoke& call) {
  platform::OpenFileDialogRequest request;
  const core::Json* options = TRY(options_of(call, open_command));
  if (options == nullptr) return request;
  if (auto multiple = options->find("multiple");
      multiple != options->end() && !multiple->is_null()) {
    if (!multiple->is_boolean()) {
      return core::fail(invalid_args(open_command, "options",
                                     "multiple: " + invalid_type_text(*multiple, "a boolean")));
    }
    request.multiple = multiple->get<bool>();
  }
  request.filters = TRY(filters_of(*options, open_command));
  return request;
}

core::Result<platform::SaveFileDialogRequest, core::Json> save_request_of(const Invoke& call) {
  platform::SaveFileDialogRequest request;
  const core::Json* options = TRY(options_of(call, save_command));
  if (options == nullptr) return request;
  request.title = TRY(optional_text(*options, save_command, "title"));
  request.default_path =
      std::filesystem::path(TRY(optional_text(*options, save_command, "defaultPath")));
  request.filters = TRY(filters_of(*options, save_command));
  return request;
}

struct MessageRequest {
  std::string text;
  std::string caption;
  std::uint32_t style = style::ok;
};

template <class Table>
core::Result<std::uint32_t, core::Json> named_style(const Invoke& call, std::string_view key,
                                                    const Table& table, std::string_view expected) {
  auto named = TRY(decode_optional_arg<std::string>(call, message_command, key));
  if (!named) return table.front().style;
  for (const auto& row : table) {
    if (row.name == *named) return row.style;
  }
  return core::fail(invalid_args(
      message_command, key, "unknown variant `" + *named + "`, expected " + std::string(expected)));
}

core::Result<MessageRequest, core::Json> message_request_of(const Invoke& call) {
  MessageRequest request;
  request.text = TRY(decode_arg<std::string>(call, message_command, "message"));
  auto title = TRY(decode_optional_arg<std::string>(call, message_command, "title"));
  request.caption = title ? *title : (call.app != nullptr ? call.app->info().name : std::string());
  const std::uint32_t buttons = TRY(
      named_style(call, "buttons", button_sets, "one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`"));
  const std::uint32_t icon =
      TRY(named_style(call, "kind", kind_icons, "one of `info`, `warning`, `error`"));
  request.style = buttons | icon | style::set_foreground | style::topmost;
  return request;
}

core::Json button_text(std::int32_t id) {
  for (const auto& answer : button_answers) {
    if (answer.id == id) return core::Json(std::string(answer.text));
  }
  return core::Json(std::string("Cancel"));
}

core::Json entry_json(const platform::FileDialogEntry& entry) {
  return entry.url.empty() ? core::Json(entry.path.string()) : core::Json(entry.url);
}

core::Json open_answer(const std::optional<std::vector<platform::FileDialogEntry>>& picked,
                       bool multiple) {
  if (!picked || picked->empty()) return nullptr;
  if (!multiple) return entry_json(picked->front());
  core::Json list = core::Json::array();
  for (const auto& entry : *picked) list.push_back(entry_json(entry));
  return list;
}

// The worker waits while the dialog is open on the main thread.
template <class Ask>
void ask_from_worker(Invoke& call, Ask ask) {
  if (call.app == nullptr)
    return call.responder.reject(core::Json(std::string("dialogs need the app")));
  App& app = *call.app;
  app.runtime().spawn_blocking([&app, ask = std::move(ask), responder = call.responder]() mutable {
    auto answer = ask(app);
    if (!answer) return responder.reject(core::Json(answer.error()));
    responder.resolve(std::move(*answer));
  });
}

}  // namespace

Service dialog_service() {
  Service service("dialog");
  service.command(std::string(open_command), CommandMode::async, [](Invoke call) {
    auto request = open_request_of(call);
    if (!request) return call.responder.reject(std::move(request).error());
    ask_from_worker(call, [request = std::move(*request)](App& app) -> core::Result<core::Json> {
      const bool multiple = request.multiple;
      auto picked = TRY(ask_open_file_dialog(app, request));
      return open_answer(picked, multiple);
    });
  });
  service.command(std::string(save_command), CommandMode::async, [](Invoke call) {
    auto request = save_request_of(call);
    if (!request) return call.responder.reject(std::move(request).error());
    ask_from_worker(call, [request = std::move(*request)](App& app) -> core::Result<core::Json> {
      auto chosen = TRY(ask_save_file_dialog(app, request));
      return chosen ? core::Json(chosen->string()) : core::Json(nullptr);
    });
  });
  service.command(std::string(message_command), CommandMode::async, [](Invoke call) {
    auto request = message_request_of(call);
    if (!request) return call.responder.reject(std::move(request).error());
    ask_from_worker(call, [request = std::move(*request)](App& app) -> core::Result<core::Json> {
      const std::int32_t chosen =
          TRY(ask_message_dialog(app, request.text, request.caption, request.style));
      return button_text(chosen);
    });
  });
  return service;
}

}  // namespace shell::services
