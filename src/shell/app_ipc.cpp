#include <exception>

#include "src/shell/app.h"
#include "src/shell/ipc_limits.h"
#include "src/shell/ipc_protocol.h"
#include "src/shell/log.h"
#include "src/shell/texts.h"

namespace shell {

namespace {

constexpr std::string_view ipc_log_target = "shell::ipc";
constexpr std::string_view plugin_prefix = "plugin:";

void reject_with_failure(const Responder& responder, std::string_view command,
                         std::string_view what) {
  log(LogLevel::error, ipc_log_target,
      "command " + std::string(command) + " failed: " + std::string(what));
  responder.reject("Command " + std::string(command) + " failed: " + std::string(what));
}

}  // namespace

void App::post_answer(const PortSlot& slot, std::string_view webview_label,
                      std::string_view document, std::uint64_t id, const Answer& answer) {
  auto port = slot.get();
  if (!port) {
    log(LogLevel::debug, ipc_log_target,
        "the answer to call " + std::to_string(id) + " of webview " + std::string(webview_label) +
            " was dropped: the page is gone");
    return;
  }
  // Texts held for the answer go before it on their own where it cannot take them.
  const auto post_leading_alone = [&] {
    for (const std::string& leading : answer.leading_texts) {
      if (auto posted = port->post_message(leading); !posted) {
        log(LogLevel::debug, ipc_log_target,
            "a text before the answer to call " + std::to_string(id) + " of webview " +
                std::string(webview_label) + " was not sent: " + posted.error());
      }
    }
  };
  // Bytes go beside the answer where the port carries them, not as Base64 in it.
  if (answer.raw_bytes && port->carries_bytes() &&
      answer.raw_bytes->size() <= max_ipc_message_bytes) {
    post_leading_alone();
    if (auto posted = port->post_message_with_bytes_to(document, encode_bytes_answer_head(id),
                                                       *answer.raw_bytes);
        !posted) {
      log(LogLevel::debug, ipc_log_target,
          "the answer to call " + std::to_string(id) + " of webview " + std::string(webview_label) +
              " was not sent: " + posted.error());
    }
    return;
  }
  std::string text;
  try {
    text = encode_answer(id, answer);
  } catch (const std::exception& error) {
    // A value that is not valid JSON text (bad UTF-8) fails the call instead.
    text = encode_answer(
        id, Answer{false, std::string("the answer could not be written: ") + error.what()});
  }
  if (text.size() > max_ipc_message_bytes) {
    const std::string refused = answer_over_limit_text(text.size());
    log(LogLevel::warn, ipc_log_target,
        "the answer to call " + std::to_string(id) + " of webview " + std::string(webview_label) +
            " was refused: " + refused);
    text.clear();
    text.shrink_to_fit();
    text = encode_answer(id, Answer{false, refused});
  }
  // To the calling document: ids count from 1 in every document, so an
  // answer must reach neither an embedded frame's parent nor the next page.
  // The held texts (the caller's own events) and the answer in one message.
  if (auto posted = answer.leading_texts.empty()
                        ? port->post_owned_message_to(document, std::move(text))
                        : port->post_messages_then_to(answer.leading_texts, document, text);
      !posted) {
    log(LogLevel::debug, ipc_log_target,
        "the answer to call " + std::to_string(id) + " of webview " + std::string(webview_label) +
            " was not sent: " + posted.error());
  }
}

void App::receive_page_message(std::string_view webview_label,
                               const platform::PageMessage& message) {
  std::shared_ptr<PortSlot> slot;
  {
    std::lock_guard lock(windows_mutex_);
    auto record = webviews_.find(webview_label);
    if (record != webviews_.end()) slot = record->second.slot;
  }
  if (!slot) {
    log(LogLevel::warn, ipc_log_target,
        "dropped a message from unknown webview " + std::string(webview_label));
    return;
  }
  receive_on_slot(slot, webview_label, message);
}

void App::receive_on_slot(const std::shared_ptr<PortSlot>& slot, std::string_view webview_label,
                          const platform::PageMessage& message) {
  auto parsed = message.bytes ? parse_incoming_call_with_bytes(message.text, *message.bytes)
                              : parse_incoming_call(message.text, keeps_payload_text_);
  if (!parsed) {
    const MalformedCall& malformed = parsed.error();
    // The text itself is not logged: arguments may carry secrets.
    log(LogLevel::warn, ipc_log_target,
        "dropped a message from webview " + std::string(webview_label) + ": " +
            malformed.loggable_reason + " (" + std::to_string(message.text.size()) + " bytes)");
    if (malformed.id) {
      // From the main thread, as every answer: this may be the browser's reader.
      post_to_main_thread([slot, label = std::string(webview_label), document = message.document,
                           id = *malformed.id, reason = malformed.reason] {
        post_answer(*slot, label, document, id, Answer{false, reason});
      });
    }
    return;
  }
  IncomingCall& incoming = *parsed;
  auto call = std::make_shared<Invoke>();
  call->command = std::move(incoming.command);
  call->payload = std::move(incoming.payload);
  call->headers = std::move(incoming.headers);
  call->repeated_keys = std::move(incoming.repeated_keys);
  call->payload_text = std::move(incoming.payload_text);
  call->webview_label = std::string(webview_label);
  call->origin = message.origin;
  call->url = message.url;
  call->main_frame = message.main_frame;
  call->app = this;
  call->responder = Responder(
      call->command,
      [slot, label = std::string(webview_label), document = message.document,
       id = incoming.id](Answer answer) { post_answer(*slot, label, document, id, answer); },
      std::string(webview_label));
  post_to_main_thread([this, call] {
    call->window_label = webview_window(call->webview_label).value_or("");
    dispatch(std::move(*call));
  });
}

void App::dispatch(Invoke call) {
  // Only the application's own pages may call native code, and only their
  // top documents: an embedded frame's call is refused (WebView2 raises the
  // webview's message event for the top document alone).
  if (call.origin != platform::application_origin || !call.main_frame) {
    log(LogLevel::warn, ipc_log_target,
        "refused command " + call.command + " from " +
            (call.main_frame ? "" : "an embedded frame of ") + "origin " + call.origin +
            " in webview " + call.webview_label);
    call.responder.reject(command_refused_text(call.command));
    return;
  }
  if (call.command.starts_with(plugin_prefix)) {
    dispatch_plugin(std::move(call));
    return;
  }
  if (!command_handler_) {
    call.responder.reject(command_not_found_text(call.command));
    return;
  }
  const std::string command = call.command;
  const Responder responder = call.responder;
  // Runs inside the main-thread dispatch: a fault here ends the process.
  const bool handled = command_handler_(call);
  if (!handled && !responder.answered()) responder.reject(command_not_found_text(command));
}

void App::dispatch_plugin(Invoke call) {
  const std::string_view rest = std::string_view(call.command).substr(plugin_prefix.size());
  std::optional<std::vector<Grant>> grants;
  if (admission_) {
    grants =
        admission_(AdmissionRequest{call.command, call.window_label, call.webview_label, call.url});
  }
  if (!grants) {
    call.responder.reject(command_refused_text(call.command));
    return;
  }
  call.grants = std::move(*grants);

  const auto bar = rest.find('|');
  const ServiceCommand* command = nullptr;
  if (bar != std::string_view::npos) {
    const std::string_view service_name = rest.substr(0, bar);
    const std::string_view command_name = rest.substr(bar + 1);
    for (const Service& service : services_) {
      if (service.name() == service_name) {
        command = service.find_command(command_name);
        break;
      }
    }
  }
  if (!command) {
    call.responder.reject(command_not_found_text(call.command));
    return;
  }
  run_service_command(*command, std::move(call));
}

void App::run_service_command(const ServiceCommand& command, Invoke call) {
  if (command.mode == CommandMode::sync) {
    // On the main thread, inside its dispatch: a fault ends the process.
    command.body(std::move(call));
    return;
  }
  auto boxed = std::make_shared<Invoke>(std::move(call));
  runtime_->spawn([body = command.body, boxed] {
    const std::string name = boxed->command;
    const Responder responder = boxed->responder;
    try {
      body(std::move(*boxed));
    } catch (const std::exception& error) {
      reject_with_failure(responder, name, error.what());
    } catch (...) {
      reject_with_failure(responder, name, "unknown exception");
    }
  });
}

}  // namespace shell
