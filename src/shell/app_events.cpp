#include "src/shell/app.h"

#include <exception>

#include "src/shell/ipc_protocol.h"
#include "src/shell/log.h"

namespace shell {

namespace {

constexpr std::string_view log_target = "shell::events";

}  // namespace

void App::emit(std::string_view event, const core::Json& payload, std::string_view source_webview) {
  emit_filter(event, payload, {});
  emit_native(event, payload, source_webview);
}

void App::emit_native(std::string_view event, const core::Json& payload,
                      std::string_view source_webview) {
  auto listeners = events_.native_listeners(event);
  if (listeners.empty()) return;
  auto shared_event = std::make_shared<const Event>(
      Event{std::string(event), payload, std::string(source_webview)});
  for (auto& listener : listeners) {
    post_to_main_thread([listener = std::move(listener), shared_event] { listener(*shared_event); });
  }
}

void App::emit_to(std::string_view label, std::string_view event, const core::Json& payload) {
  const std::string wanted(label);
  emit_filter(event, payload, [&wanted](const EventTarget& target) {
    return target.webview_label == wanted || target.window_label == wanted;
  });
}

void App::emit_filter(std::string_view event, const core::Json& payload, const EventFilter& filter) {
  auto listeners = events_.page_listeners(event);
  if (listeners.empty()) return;

  struct Target {
    std::string webview_label;
    std::string window_label;
    std::shared_ptr<platform::Webview> port;
    std::vector<std::uint64_t> ids;
  };
  std::vector<Target> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& listener : listeners) {
      auto found = webviews_.find(listener.webview_label);
      if (found == webviews_.end() || !found->second.port) continue;
      targets.push_back(Target{found->second.label, found->second.window_label, found->second.port,
                               std::move(listener.ids)});
    }
  }
  // The filter runs outside the lock: it may look at windows itself.
  std::string payload_json;
  try {
    payload_json = core::write_json(payload);
  } catch (const std::exception& error) {
    log(LogLevel::error, log_target,
        "event " + std::string(event) + " was not sent: " + error.what());
    return;
  }
  for (const Target& target : targets) {
    if (filter && !filter(EventTarget{target.webview_label, target.window_label})) continue;
    auto posted = target.port->post_message(encode_event(event, target.ids, payload_json));
    if (!posted) {
      log(LogLevel::debug, log_target,
          "event " + std::string(event) + " to webview " + target.webview_label +
              " was not sent: " + posted.error());
    }
  }
}

std::uint64_t App::listen(std::string event, EventListener listener) {
  return events_.listen_native(std::move(event), std::move(listener));
}

bool App::unlisten(std::uint64_t id) { return events_.unlisten_native(id); }

}  // namespace shell
