#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/application_window_runtime/window_catalog.h"

// The script every catalogue webview runs before each document: the
// renderer identity promise, the start-up failure surface and the window's
// chrome profile, concatenated in that order with nothing between them.
namespace velquist_lib::application_window_runtime {

// Defines window.__VELQUIST_RENDERER_IDENTITY__ (a promise) and
// window.__VELQUIST_RESOLVE_RENDERER_IDENTITY__ (fulfils it with a frozen
// copy of its argument); neither configurable, enumerable nor writable.
std::string_view renderer_identity_script();

// "Object.defineProperty(window,'__VELQUIST_WINDOW_CHROME__',{…value:Object.freeze(<profile>)});"
std::string window_chrome_script(std::string_view profile_json);

std::string compose_window_initialization_script(std::string_view startup_failure_bootstrap,
                                                 const WindowCatalogEntry& entry);

// The call the page-load handler evaluates in the document its navigation
// brought: the resolver, if present, with {logicalLabel, hostLabel,
// navigationGeneration}.
std::string resolve_renderer_identity_call(std::string_view logical_label,
                                           std::string_view host_label,
                                           std::uint64_t navigation_generation);

}  // namespace velquist_lib::application_window_runtime
