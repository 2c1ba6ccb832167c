#include <exception>

#include "src/shell/answer_companions.h"
#include "src/shell/app.h"
#include "src/shell/ipc_limits.h"
#include "src/shell/ipc_protocol.h"
#include "src/shell/responder.h"

namespace shell {

namespace {

std::string not_sent_text(std::string_view event, std::string_view why) {
  return "event " + std::string(event) + " was not sent: " + std::string(why);
}

std::string not_sent_to_text(std::string_view event, std::string_view webview_label,
                             std::string_view why) {
  return "event " + std::string(event) + " was not sent to webview " + std::string(webview_label) +
         ": " + std::string(why);
}

// The first failure is the one reported; the later ones are about the same event.
void keep_first(core::Status& first, core::Status next) {
  if (first && !next) first = std::move(next);
}

}  // namespace

core::Status App::emit(std::string_view event, const core::Json& payload,
                       std::string_view source_webview) {
  core::Status sent = emit_filter(event, payload, {});
  keep_first(sent, emit_native(event, payload, source_webview));
  return sent;
}

core::Status App::emit_with_answer(std::string_view event, const core::Json& payload) {
  core::Status sent = emit_to_pages(event, payload, {}, true);
  keep_first(sent, emit_native(event, payload, {}));
  return sent;
}

core::Status App::emit_native(std::string_view event, const core::Json& payload,
                              std::string_view source_webview) {
  if (!is_valid_event_name(event)) return core::fail(invalid_event_name_text(event));
  auto listeners = events_.native_listeners(event);
  if (listeners.empty()) return {};
  if (loop_ended_.load()) return core::fail(not_sent_text(event, main_loop_ended_text));
  auto shared_event = std::make_shared<const Event>(
      Event{std::string(event), payload, std::string(source_webview)});
  for (auto& listener : listeners) {
    post_to_main_thread(
        [listener = std::move(listener), shared_event] { listener(*shared_event); });
  }
  return {};
}

core::Status App::emit_to(std::string_view label, std::string_view event,
                          const core::Json& payload) {
  if (!is_valid_event_name(event)) return core::fail(invalid_event_name_text(event));
  {
    std::lock_guard lock(windows_mutex_);
    if (!windows_.contains(label) && !webviews_.contains(label)) {
      return core::fail(
          not_sent_text(event, "no window or webview is labelled " + std::string(label)));
    }
  }
  const std::string wanted(label);
  return emit_filter(event, payload, [&wanted](const EventTarget& target) {
    return target.webview_label == wanted || target.window_label == wanted;
  });
}

core::Status App::emit_filter(std::string_view event, const core::Json& payload,
                              const EventFilter& filter) {
  return emit_to_pages(event, payload, filter, false);
}

core::Status App::emit_to_pages(std::string_view event, const core::Json& payload,
                                const EventFilter& filter, bool with_answer) {
  if (!is_valid_event_name(event)) return core::fail(invalid_event_name_text(event));
  auto listeners = events_.page_listeners(event);
  if (listeners.empty()) return {};

  struct Target {
    std::string webview_label;
    std::string window_label;
    std::shared_ptr<platform::Webview> port;
    std::vector<std::uint64_t> ids;
    std::string_view unreachable;  // why it cannot be posted to; empty when it can
  };
  std::vector<Target> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& listener : listeners) {
      auto found = webviews_.find(listener.webview_label);
      if (found == webviews_.end()) {
        targets.push_back(Target{listener.webview_label, {}, nullptr, {}, "the webview is gone"});
      } else if (!found->second.port) {
        targets.push_back(Target{found->second.label,
                                 found->second.window_label,
                                 nullptr,
                                 {},
                                 "the webview is still being created"});
      } else {
        targets.push_back(Target{found->second.label,
                                 found->second.window_label,
                                 found->second.port,
                                 std::move(listener.ids),
                                 {}});
      }
    }
  }
  // The filter runs outside the lock: it may look at windows itself.
  std::string payload_json;
  try {
    payload_json = core::write_json(payload);
  } catch (const std::exception& error) {
    return core::fail(not_sent_text(event, error.what()));
  }
  core::Status sent;
  for (const Target& target : targets) {
    if (filter && !filter(EventTarget{target.webview_label, target.window_label})) continue;
    if (!target.port) {
      keep_first(sent,
                 core::fail(not_sent_to_text(event, target.webview_label, target.unreachable)));
      continue;
    }
    std::string text = encode_event(event, target.ids, payload_json);
    if (text.size() > max_ipc_message_bytes) {
      keep_first(sent, core::fail(not_sent_to_text(event, target.webview_label,
                                                   message_over_limit_text(text.size()))));
      continue;
    }
    if (with_answer) {
      // The caller's copy goes with its answer; the other pages' after it,
      // so they do not queue ahead of it in the browser. A post that then
      // fails is the page's own going, which its closing reports.
      if (Responder::hold_for_answer(target.webview_label, text)) continue;
      if (defer_past_answer(
              [port = target.port, deferred = text] { (void)port->post_message(deferred); })) {
        continue;
      }
    }
    if (auto posted = target.port->post_message(text); !posted) {
      keep_first(sent, core::fail(not_sent_to_text(event, target.webview_label, posted.error())));
    }
  }
  return sent;
}

std::uint64_t App::listen(std::string event, EventListener listener) {
  return events_.listen_native(std::move(event), std::move(listener));
}

bool App::unlisten(std::uint64_t id) {
  return events_.unlisten_native(id);
}

}  // namespace shell
