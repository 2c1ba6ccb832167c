#pragma once

#include <string_view>

namespace velquist_lib::embedded_assets {

// The content type a page-scheme answer carries: from the body's signature
// (PNG, WebAssembly, icon) unless the requested path ends in ".svg", else from
// the requested path's extension; anything unknown, or no extension, is
// "text/html", so route paths are served as pages.
std::string_view asset_content_type(std::string_view requested_path, std::string_view body);

}  // namespace velquist_lib::embedded_assets
