#include "src/shell/service.h"

namespace shell {

CommandBody answering(AnsweringBody body) {
  return [body = std::move(body)](Invoke call) { call.responder.respond(body(call)); };
}

Service& Service::setup(SetupAction action) {
  setup_ = std::move(action);
  return *this;
}

Service& Service::command(std::string name, CommandMode mode, CommandBody body) {
  commands_.insert_or_assign(std::move(name), ServiceCommand{mode, std::move(body)});
  return *this;
}

Service& Service::on_window_event(WindowEventHook hook) {
  window_event_hook_ = std::move(hook);
  return *this;
}

Service& Service::on_run_event(RunEventHook hook) {
  run_event_hook_ = std::move(hook);
  return *this;
}

Service& Service::page_script(std::string script) {
  page_scripts_.push_back(std::move(script));
  return *this;
}

const ServiceCommand* Service::find_command(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace shell
