#include "src/embedded_assets/asset_content_type.h"

#include <string>

#include "src/core/ascii.h"

namespace velquist_lib::embedded_assets {

namespace {

struct Signature {
  std::string_view prefix;
  std::string_view content_type;
};

constexpr Signature signatures[] = {
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
};

struct Extension {
  std::string_view extension;
  std::string_view content_type;
};

constexpr Extension extensions[] = {
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"html", "text/html"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"bin", "application/octet-stream"},
};

constexpr std::string_view default_content_type = "text/html";

std::string extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return core::ascii_lowercase(name.substr(dot + 1));
}

}  // namespace

std::string_view asset_content_type(std::string_view requested_path, std::string_view body) {
  const std::string extension = extension_of(requested_path);
  if (extension != "svg") {
    for (const auto& signature : signatures) {
      if (body.starts_with(signature.prefix)) return signature.content_type;
    }
  }
  for (const auto& known : extensions) {
    if (known.extension == extension) return known.content_type;
  }
  return default_content_type;
}

}  // namespace velquist_lib::embedded_assets
