#include "src/shell/services/dialog_service.h"

#include <string>
#include <utility>
#include <vector>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/file_dialogs.h"

namespace shell::services {

namespace {

constexpr std::string_view open_command = "open";

core::Json invalid_open_options(std::string_view detail) {
  return invalid_args(open_command, "options", detail);
}

// The page's options as the dialog port takes them; unknown members are left alone.
core::Result<platform::OpenFileDialogRequest, core::Json> open_request_of(const Invoke& call) {
  platform::OpenFileDialogRequest request;
  const core::Json* options = TRY(find_argument(call, open_command, "options", true));
  if (options == nullptr) return request;
  if (!options->is_object())
    return core::fail(invalid_open_options(invalid_type_text(*options, "an object")));
  if (auto multiple = options->find("multiple");
      multiple != options->end() && !multiple->is_null()) {
    if (!multiple->is_boolean())
      return core::fail(
          invalid_open_options("multiple: " + invalid_type_text(*multiple, "a boolean")));
    request.multiple = multiple->get<bool>();
  }
  auto filters = options->find("filters");
  if (filters == options->end() || filters->is_null()) return request;
  if (!filters->is_array())
    return core::fail(invalid_open_options("filters: " + invalid_type_text(*filters, "a list")));
  for (const core::Json& filter : *filters) {
    const bool named = filter.is_object() && filter.contains("name") && filter["name"].is_string();
    const bool listed = named && filter.contains("extensions") && filter["extensions"].is_array();
    if (!listed)
      return core::fail(invalid_open_options("each filter needs a name and a list of extensions"));
    platform::FileDialogFilter entry{filter["name"].get<std::string>(), {}};
    for (const core::Json& extension : filter["extensions"]) {
      if (!extension.is_string())
        return core::fail(invalid_open_options("a filter's extensions are texts"));
      entry.extensions.push_back(extension.get<std::string>());
    }
    request.filters.push_back(std::move(entry));
  }
  return request;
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

}  // namespace

Service dialog_service() {
  Service service("dialog");
  service.command(std::string(open_command), CommandMode::async, [](Invoke call) {
    auto request = open_request_of(call);
    if (!request) return call.responder.reject(std::move(request).error());
    if (call.app == nullptr)
      return call.responder.reject(core::Json(std::string("open needs the app")));
    // The worker waits while the dialog is open on the main thread.
    App& app = *call.app;
    app.runtime().spawn_blocking(
        [&app, request = std::move(*request), responder = call.responder]() mutable {
          const bool multiple = request.multiple;
          auto picked = ask_open_file_dialog(app, std::move(request));
          if (!picked) return responder.reject(core::Json(picked.error()));
          responder.resolve(open_answer(*picked, multiple));
        });
  });
  return service;
}

}  // namespace shell::services
