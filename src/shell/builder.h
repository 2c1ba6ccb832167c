#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/core/task_runtime.h"
#include "src/platform/webview.h"
#include "src/shell/admission.h"
#include "src/shell/app.h"
#include "src/shell/asset_source.h"
#include "src/shell/service.h"
#include "src/shell/state_registry.h"

namespace shell {

using SetupHook = std::function<core::Status(App& app)>;

// One entry of the builder's registration log, in the order the program made it.
enum class RegistrationKind { state, service, window_event_listener, invoke_handler, setup_hook };
struct Registration {
  RegistrationKind kind = RegistrationKind::state;
  std::string name;  // the state's type name or the service's name; empty for the hooks
  bool operator==(const Registration&) const = default;
};

// Assembles the application: state objects, services in registration order,
// the application-wide hooks and the setup hook. Used on the main thread,
// which build() makes the app's main thread.
//
// The shell's own services "event", "app", "window" and "path" come first;
// "log", "process" and the program's services are registered by the program
// in its order.
class Builder {
 public:
  Builder();

  Builder& info(AppInfo info);

  // Registers a state object under T; a second registration of T is fatal.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    states_->manage<T>(std::forward<Args>(args)...);
    registrations_.push_back({RegistrationKind::state, std::string(type_name<T>())});
    return *this;
  }
  // A state registered so far (for building later ones); fatal when missing.
  template <class T>
  T& state() const {
    return states_->get<T>();
  }

  // The name must not be "core" (reserved for the shell) nor repeat an
  // earlier one; build() fails otherwise.
  Builder& service(Service service);
  Builder& on_window_event(WindowEventListener listener);
  // `keeps_text` names the commands whose arguments reach it as JSON text.
  Builder& invoke_handler(CommandHandler handler, KeepsPayloadText keeps_text = nullptr);
  Builder& setup(SetupHook hook);

  Builder& admission(AdmissionHook hook);
  Builder& asset_source(std::shared_ptr<const AssetSource> source);
  // Scripts every document runs after the shell's and the services'.
  Builder& initialization_script(std::string script);
  // Renderer globals begin with it; by default the webview port's prefix.
  Builder& renderer_global_prefix(std::string prefix);
  Builder& webview_environment(platform::WebviewEnvironmentOptions options,
                               WebviewEnvironmentFactory factory);
  Builder& runtime_options(core::TaskRuntime::Options options);

  // Runs each service's setup action in registration order, then the setup
  // hook, all on the calling thread. The first failure fails the build.
  core::Result<std::shared_ptr<App>> build();

  // Every registration so far, the shell's own services first.
  const std::vector<Registration>& registrations() const { return registrations_; }

 private:
  AppInfo info_;
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
  std::vector<Service> services_;
  std::vector<Registration> registrations_;
  std::vector<std::string> errors_;
  WindowEventListener window_event_listener_;
  CommandHandler command_handler_;
  KeepsPayloadText keeps_payload_text_ = nullptr;
  SetupHook setup_;
  AdmissionHook admission_;
  std::shared_ptr<const AssetSource> assets_;
  std::vector<std::string> scripts_;
  std::string global_prefix_;
  platform::WebviewEnvironmentOptions environment_options_;
  WebviewEnvironmentFactory environment_factory_;
  core::TaskRuntime::Options runtime_options_;
};

}  // namespace shell
