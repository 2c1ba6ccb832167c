#include "src/application_window_runtime/renderer_initialization_script.h"

#include <cstdint>

#include "src/core/json.h"

namespace velquist_lib::application_window_runtime {

namespace {

// A document that already has the globals (the script ran twice) keeps them.
constexpr std::string_view identity_script =
    "(function(){if(Object.prototype.hasOwnProperty.call(window,'__VELQUIST_RENDERER_IDENTITY__'))"
    "return;var resolveIdentity;var identity=new "
    "Promise(function(resolve){resolveIdentity=resolve;});"
    "Object.defineProperty(window,'__VELQUIST_RENDERER_IDENTITY__',{configurable:false,"
    "enumerable:false,writable:false,value:identity});"
    "Object.defineProperty(window,'__VELQUIST_RESOLVE_RENDERER_IDENTITY__',{configurable:false,"
    "enumerable:false,writable:false,value:function(value){"
    "resolveIdentity(Object.freeze(Object.assign({},value)));}});})();";

}  // namespace

std::string_view renderer_identity_script() {
  return identity_script;
}

std::string window_chrome_script(std::string_view profile_json) {
  return "Object.defineProperty(window,'__VELQUIST_WINDOW_CHROME__',{configurable:false,"
         "enumerable:false,writable:false,value:Object.freeze(" +
         std::string(profile_json) + ")});";
}

std::string compose_window_initialization_script(std::string_view startup_failure_bootstrap,
                                                 const WindowCatalogEntry& entry) {
  std::string script(identity_script);
  script += startup_failure_bootstrap;
  script += window_chrome_script(window_chrome_profile_json(entry));
  return script;
}

std::string resolve_renderer_identity_call(std::string_view logical_label,
                                           std::string_view host_label,
                                           std::uint64_t navigation_generation) {
  core::Json identity = core::Json::object();
  identity["logicalLabel"] = logical_label;
  identity["hostLabel"] = host_label;
  identity["navigationGeneration"] = navigation_generation;
  // The optional call leaves a page without the resolver untouched.
  return "window.__VELQUIST_RESOLVE_RENDERER_IDENTITY__?.(" + identity.dump() + ");";
}

}  // namespace velquist_lib::application_window_runtime
