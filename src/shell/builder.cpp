#include "src/shell/builder.h"

#include <algorithm>

#include "src/shell/log.h"
#include "src/shell/renderer_script.h"
#include "src/shell/services/app_service.h"
#include "src/shell/services/event_service.h"
#include "src/shell/services/path_service.h"
#include "src/shell/services/window_service.h"

namespace shell {

namespace {

constexpr std::string_view reserved_service_name = "core";

}  // namespace

Builder::Builder() : global_prefix_(port_global_prefix()) {
  services_.push_back(services::event_service());
  services_.push_back(services::app_service());
  services_.push_back(services::window_service());
  services_.push_back(services::path_service());
  for (const Service& service : services_)
    registrations_.push_back({RegistrationKind::service, service.name()});
}

Builder& Builder::info(AppInfo info) {
  info_ = std::move(info);
  return *this;
}

Builder& Builder::service(Service service) {
  if (service.name() == reserved_service_name) {
    errors_.push_back("the service name \"core\" is reserved for the shell");
    return *this;
  }
  const bool taken = std::any_of(services_.begin(), services_.end(), [&](const Service& other) {
    return other.name() == service.name();
  });
  if (taken) {
    errors_.push_back("a service named \"" + service.name() + "\" is already registered");
    return *this;
  }
  registrations_.push_back({RegistrationKind::service, service.name()});
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  window_event_listener_ = std::move(listener);
  registrations_.push_back({RegistrationKind::window_event_listener, {}});
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler, KeepsPayloadText keeps_text) {
  command_handler_ = std::move(handler);
  keeps_payload_text_ = keeps_text;
  registrations_.push_back({RegistrationKind::invoke_handler, {}});
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  registrations_.push_back({RegistrationKind::setup_hook, {}});
  return *this;
}

Builder& Builder::admission(AdmissionHook hook) {
  admission_ = std::move(hook);
  return *this;
}

Builder& Builder::asset_source(std::shared_ptr<const AssetSource> source) {
  assets_ = std::move(source);
  return *this;
}

Builder& Builder::initialization_script(std::string script) {
  scripts_.push_back(std::move(script));
  return *this;
}

Builder& Builder::renderer_global_prefix(std::string prefix) {
  global_prefix_ = std::move(prefix);
  return *this;
}

Builder& Builder::webview_environment(platform::WebviewEnvironmentOptions options,
                                      WebviewEnvironmentFactory factory) {
  environment_options_ = std::move(options);
  environment_factory_ = std::move(factory);
  return *this;
}

Builder& Builder::runtime_options(core::TaskRuntime::Options options) {
  runtime_options_ = std::move(options);
  return *this;
}

core::Result<std::shared_ptr<App>> Builder::build() {
  if (!errors_.empty()) return core::fail(errors_.front());
  std::shared_ptr<App> app(new App());
  app->info_ = std::move(info_);
  app->loop_ = std::make_unique<platform::MessageLoop>();
  app->states_ = std::move(states_);
  app->services_ = std::move(services_);
  app->runtime_ = std::make_unique<core::TaskRuntime>(std::move(runtime_options_));
  app->command_handler_ = std::move(command_handler_);
  app->keeps_payload_text_ = keeps_payload_text_;
  app->window_event_listener_ = std::move(window_event_listener_);
  app->admission_ = std::move(admission_);
  app->assets_ = std::move(assets_);
  app->app_scripts_ = std::move(scripts_);
  app->global_prefix_ = std::move(global_prefix_);
  app->environment_options_ = std::move(environment_options_);
  app->environment_factory_ = std::move(environment_factory_);
  states_ = std::make_shared<StateRegistry>();

  for (const Service& service : app->services_) {
    if (!service.setup_action()) continue;
    if (auto done = service.setup_action()(*app); !done) {
      log(LogLevel::error, "shell::builder",
          "setup of service " + service.name() + " failed: " + done.error());
      return core::fail("setup of service " + service.name() + " failed: " + done.error());
    }
  }
  if (setup_) {
    if (auto done = setup_(*app); !done) return core::fail("setup failed: " + done.error());
  }
  return app;
}

}  // namespace shell
