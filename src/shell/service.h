#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/shell/command_mode.h"
#include "src/shell/invoke.h"
#include "src/shell/run_event.h"
#include "src/shell/window_event.h"

namespace shell {

class App;

using CommandBody = std::function<void(Invoke call)>;

// A body that answers with its result: success with the value, failure with the error.
using AnsweringBody = std::function<core::Result<core::Json, core::Json>(const Invoke& call)>;
CommandBody answering(AnsweringBody body);

struct ServiceCommand {
  CommandMode mode = CommandMode::sync;
  CommandBody body;
};

using SetupAction = std::function<core::Status(App& app)>;
using WindowEventHook = std::function<void(App& app, const WindowEvent& event)>;
using RunEventHook = std::function<void(App& app, RunEvent& event)>;

// A named shell service: its setup action (run in registration order while the
// app is built), its renderer commands ("plugin:<name>|<command>"), its event
// hooks and the page scripts it brings.
class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}

  Service& setup(SetupAction action);
  Service& command(std::string name, CommandMode mode, CommandBody body);
  Service& on_window_event(WindowEventHook hook);
  Service& on_run_event(RunEventHook hook);
  Service& page_script(std::string script);

  const std::string& name() const { return name_; }
  const ServiceCommand* find_command(std::string_view name) const;
  const SetupAction& setup_action() const { return setup_; }
  const WindowEventHook& window_event_hook() const { return window_event_hook_; }
  const RunEventHook& run_event_hook() const { return run_event_hook_; }
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }

 private:
  std::string name_;
  SetupAction setup_;
  std::map<std::string, ServiceCommand, std::less<>> commands_;
  WindowEventHook window_event_hook_;
  RunEventHook run_event_hook_;
  std::vector<std::string> page_scripts_;
};

}  // namespace shell
