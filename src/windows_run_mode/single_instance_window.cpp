#include "src/windows_run_mode/single_instance_window.h"

#include <future>
#include <memory>

#include "src/core/json.h"
#include "src/core/thread.h"
#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/platform/process_image_path.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/launch_classification.h"
#include "src/windows_run_mode/process_identity.h"

namespace velquist_lib::windows_run_mode {

namespace {

using platform::Hwnd;
using platform::LParam;
using platform::LResult;
using platform::WParam;

// A loaded machine may take seconds to schedule a new thread; a start that
// fails here ends the program.
constexpr std::chrono::seconds window_start_limit{10};
// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT.
constexpr std::uint32_t single_instance_ex_style = 0x080800A0;

bool is_uuid(std::string_view text) {
  return static_cast<bool>(core::Uuid::parse(text));
}

std::optional<std::uint32_t> own_integrity_rid() {
  auto process = platform::open_process(platform::process_access::query_limited_information,
                                        platform::get_current_process_id());
  if (!process) return std::nullopt;
  auto rid = platform::get_process_integrity_rid(*process);
  if (!rid) return std::nullopt;
  return *rid;
}

struct WindowContext {
  SingleInstanceWindowOptions options;
  std::string final_title;
};

// Every WM_COPYDATA passes this before its kind is looked at.
bool sender_allowed(WParam wparam) {
  if (wparam != 0) {
    platform::ProcessId sender = 0;
    (void)platform::get_window_thread_process_id(Hwnd{static_cast<std::uintptr_t>(wparam)},
                                                 &sender);
    const platform::ProcessId self = platform::get_current_process_id();
    if (sender == 0 || sender == self) return false;
    auto theirs = platform::query_process_image_path(sender);
    auto ours = platform::query_process_image_path(self);
    return theirs && ours && equal_ignoring_ascii_case(*theirs, *ours);
  }
  auto rid = own_integrity_rid();
  return rid && *rid < platform::integrity_rid_high;
}

LResult take_launch(WindowContext& context, const platform::CopyDataStruct& copy) {
  auto launch =
      validate_launch_payload(static_cast<const std::uint8_t*>(copy.bytes), copy.byte_count);
  if (!launch) return 0;
  const bool reveal = launch->completion_port && launch->completion_token &&
                      is_plain_reopen(launch->args, context.options.app_identifier);
  TransportRef transport = context.options.transport;
  switch (admit_launch(*transport, launch->request_id, reveal)) {
    case IntakeAdmission::refused:
      return 0;
    case IntakeAdmission::repeated:
      return 1;
    case IntakeAdmission::accepted:
      break;
  }
  SecondaryLaunchJob job{std::move(launch->args),
                         std::move(launch->cwd),
                         launch->request_id,
                         launch->completion_token,
                         launch->completion_port,
                         CountedLaunch(transport),
                         transport};
  if (auto queued = context.options.queue(std::move(job)); !queued) {
    if (launch->request_id) forget_receipts(*transport, *launch->request_id);
    return 0;
  }
  return 1;
}

LResult answer_route_probe(WindowContext& context, const platform::CopyDataStruct& copy) {
  if (copy.bytes == nullptr || copy.byte_count < 1 || copy.byte_count > launch_payload_limit_bytes)
    return 0;
  const std::string_view data(static_cast<const char*>(copy.bytes), copy.byte_count);
  const auto nul = data.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string token(data.substr(0, nul));
  if (token.empty() || !core::is_valid_utf8(token)) return 0;
  return probe_route_token(*context.options.transport, token) ? 1 : 0;
}

LResult answer_receipt_query(WindowContext& context, const platform::CopyDataStruct& copy) {
  if (copy.bytes == nullptr || copy.byte_count < 1 || copy.byte_count > receipt_query_limit_bytes)
    return 0;
  const std::string_view data(static_cast<const char*>(copy.bytes), copy.byte_count);
  if (data.back() != '\0' || data.find('\0') != data.size() - 1) return 0;
  const std::string id(data.substr(0, data.size() - 1));
  if (!core::is_valid_utf8(id) || !is_uuid(id)) return 0;
  return static_cast<LResult>(query_receipt(*context.options.transport, id));
}

LResult single_instance_window_proc(const std::shared_ptr<WindowContext>& shared, Hwnd hwnd,
                                    std::uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case platform::wm::create:
      return 0;
    case platform::wm::destroy:
      platform::post_quit_message(0);
      return 0;
    case single_instance_message::commit: {
      bool awaiting = false;
      {
        auto fields = shared->options.transport->fields.lock();
        if (fields.poisoned()) return 0;
        awaiting = fields->activation == RouteActivation::awaiting_commit;
      }
      if (!awaiting) return 0;
      return platform::set_window_text(hwnd, shared->final_title) ? 1 : 0;
    }
    case single_instance_message::close:
      (void)platform::destroy_window(hwnd);
      return 0;
    case single_instance_message::supervisor_query:
      return static_cast<LResult>(shared->options.supervisor_process_id.value_or(0));
    case platform::wm::copydata: {
      if (!sender_allowed(wparam) || lparam == 0) return 0;
      const auto& copy = *reinterpret_cast<const platform::CopyDataStruct*>(lparam);
      switch (copy.data_kind) {
        case single_instance_data::launch:
          return take_launch(*shared, copy);
        case single_instance_data::route_probe:
          return answer_route_probe(*shared, copy);
        case single_instance_data::receipt_query:
          return answer_receipt_query(*shared, copy);
        default:
          return 0;
      }
    }
    default:
      return platform::def_window_proc(hwnd, message, wparam, lparam);
  }
}

// The class is registered once a process and its procedure serves every
// window of it, so each window carries its own context in its user data.
LResult single_instance_class_proc(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  auto stored = platform::get_window_long_ptr(hwnd, platform::gwl::userdata);
  auto* held = stored ? reinterpret_cast<std::shared_ptr<WindowContext>*>(*stored) : nullptr;
  if (held == nullptr) return platform::def_window_proc(hwnd, message, wparam, lparam);
  const std::shared_ptr<WindowContext> alive = *held;
  const LResult answer = single_instance_window_proc(alive, hwnd, message, wparam, lparam);
  if (message == platform::wm::destroy) {
    (void)platform::set_window_long_ptr(hwnd, platform::gwl::userdata, 0);
    delete held;
  }
  return answer;
}

core::Result<Hwnd> create_window(const std::shared_ptr<WindowContext>& context) {
  const std::string class_name = single_instance_window_class(context->options.app_identifier);
  platform::WindowClass window_class;
  window_class.name = class_name;
  window_class.procedure = single_instance_class_proc;
  if (auto registered = platform::register_class(window_class);
      !registered && registered.error().code != platform::error_code::class_already_exists) {
    return core::fail("register transition single-instance window class");
  }
  platform::CreateWindowParams params;
  params.ex_style = single_instance_ex_style;
  params.class_name = class_name;
  params.title = context->options.initial_title;
  auto window = platform::create_window_ex(params);
  if (!window)
    return core::fail("create transition single-instance window: " +
                      platform::win32_error_text(window.error().code));
  // The context goes with the window until it is destroyed.
  (void)platform::set_window_long_ptr(
      *window, platform::gwl::userdata,
      reinterpret_cast<std::intptr_t>(new std::shared_ptr<WindowContext>(context)));
  (void)platform::set_window_long_ptr(
      *window, platform::gwl::style,
      static_cast<std::intptr_t>(platform::ws::popup | platform::ws::visible));
  // An elevated primary lets the launches of lower integrity reach its window.
  if (auto rid = own_integrity_rid(); rid && *rid >= platform::integrity_rid_high) {
    for (const std::uint32_t message :
         {platform::wm::copydata, single_instance_message::supervisor_query}) {
      auto allowed = platform::allow_window_message_across_integrity(*window, message);
      if (!allowed) {
        (void)platform::destroy_window(*window);
        return core::fail(
            "allow single-instance message " + std::to_string(message) +
            " across integrity levels: " + platform::win32_error_text(allowed.error().code));
      }
    }
  }
  return *window;
}

}  // namespace

std::string single_instance_mutex_name(std::string_view app_identifier) {
  return std::string(app_identifier) + "-sim";
}
std::string single_instance_window_class(std::string_view app_identifier) {
  return std::string(app_identifier) + "-sic";
}
std::string single_instance_window_title(std::string_view app_identifier) {
  return std::string(app_identifier) + "-siw";
}
std::string transition_window_title(std::string_view app_identifier, std::uint32_t process_id) {
  return std::string(app_identifier) + "-siw-transition-" + std::to_string(process_id);
}

std::string serialize_single_instance_launch(const std::optional<std::string>& request_id,
                                             const std::vector<std::string>& args,
                                             const std::string& cwd,
                                             std::optional<std::uint16_t> completion_port,
                                             const std::optional<std::string>& completion_token) {
  core::Json out = core::Json::object();
  out["requestId"] = request_id ? core::Json(*request_id) : core::Json(nullptr);
  out["args"] = args;
  out["cwd"] = cwd;
  out["completionPort"] = completion_port ? core::Json(*completion_port) : core::Json(nullptr);
  out["completionToken"] = completion_token ? core::Json(*completion_token) : core::Json(nullptr);
  return out.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::optional<ValidatedLaunch> validate_launch_payload(const std::uint8_t* bytes,
                                                       std::size_t byte_count) {
  if (bytes == nullptr || byte_count < 1 || byte_count > launch_payload_limit_bytes)
    return std::nullopt;
  const std::string_view data(reinterpret_cast<const char*>(bytes), byte_count);
  if (data.back() != '\0' || data.find('\0') != data.size() - 1) return std::nullopt;
  auto parsed = core::parse_json(data.substr(0, data.size() - 1));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const core::Json& json = *parsed;
  ValidatedLaunch out;
  auto args = json.find("args");
  auto cwd = json.find("cwd");
  if (args == json.end() || !args->is_array() || cwd == json.end() || !cwd->is_string())
    return std::nullopt;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    out.args.push_back(arg.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  auto present = [&json](const char* key) {
    auto it = json.find(key);
    return it != json.end() && !it->is_null() ? &*it : nullptr;
  };
  if (const auto* id = present("requestId")) {
    if (!id->is_string() || !is_uuid(id->get<std::string>())) return std::nullopt;
    out.request_id = id->get<std::string>();
  }
  const auto* port = present("completionPort");
  const auto* token = present("completionToken");
  if (port != nullptr) {
    if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 0xFFFF) return std::nullopt;
    out.completion_port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  }
  if (token != nullptr) {
    if (!out.completion_port || *out.completion_port == 0) return std::nullopt;
    if (!token->is_string() || !is_uuid(token->get<std::string>())) return std::nullopt;
    out.completion_token = token->get<std::string>();
  } else if (port != nullptr) {
    return std::nullopt;
  }
  return out;
}

core::Result<Hwnd> start_single_instance_window(SingleInstanceWindowOptions options) {
  auto context = std::make_shared<WindowContext>();
  context->final_title = single_instance_window_title(options.app_identifier);
  context->options = std::move(options);
  auto report = std::make_shared<std::promise<core::Result<Hwnd>>>();
  auto reported = report->get_future();
  auto spawned =
      core::spawn_named_thread("vq-run-mode-single-instance", [context, report]() mutable {
        auto window = create_window(context);
        const bool created = static_cast<bool>(window);
        report->set_value(std::move(window));
        report.reset();
        context.reset();
        if (!created) return;
        platform::Message message;
        while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0) {
          platform::translate_message(message);
          platform::dispatch_message(message);
        }
      });
  if (!spawned)
    return core::fail("start transition single-instance worker: " + spawned.error().text());
  if (reported.wait_for(window_start_limit) != std::future_status::ready) {
    return core::fail("transition single-instance worker did not start");
  }
  return reported.get();
}

}  // namespace velquist_lib::windows_run_mode
