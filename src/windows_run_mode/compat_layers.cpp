#include "src/windows_run_mode/compat_layers.h"

#include <array>
#include <string>

#include "src/core/utf.h"
#include "src/platform/environment.h"

namespace velquist_lib::windows_run_mode {

namespace {

constexpr std::string_view layers_key =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr std::array<std::u16string_view, 3> elevating_layers = {u"RUNASADMIN", u"RUNASHIGHEST",
                                                                 u"WINXPSP3"};

// Unicode's White_Space characters (all of them are in the BMP).
bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool elevating_layer(std::u16string_view piece) {
  while (!piece.empty() && piece.front() == u'~') piece.remove_prefix(1);
  std::u16string upper(piece);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  for (std::u16string_view layer : elevating_layers) {
    if (upper == layer) return true;
  }
  return false;
}

}  // namespace

bool compat_layers_request_elevation(std::string_view layers) {
  const std::u16string text = core::utf8_to_utf16(core::utf8_lossy(layers));
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_white_space(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_white_space(text[end])) ++end;
    if (end > at && elevating_layer(std::u16string_view(text).substr(at, end - at))) return true;
    at = end;
  }
  return false;
}

std::string_view probe_compat_layer_elevation(platform::Hkey root,
                                              const std::filesystem::path& executable) {
  auto key = platform::reg_open_key_ex(root, std::string(layers_key), platform::key_access::read);
  if (!key)
    return key.error().code == platform::error_code::file_not_found ? "absent" : "unavailable";
  auto value = platform::reg_query_value_ex(*key, executable.string());
  (void)platform::reg_close_key(*key);
  if (!value)
    return value.error().code == platform::error_code::file_not_found ? "absent" : "unavailable";
  const auto text = platform::registry_string_text(*value);
  if (!text) return "unavailable";
  return compat_layers_request_elevation(*text) ? "present" : "absent";
}

std::string_view environment_compat_elevation() {
  const auto layers = platform::environment_variable("__COMPAT_LAYER");
  return layers && compat_layers_request_elevation(*layers) ? "present" : "absent";
}

}  // namespace velquist_lib::windows_run_mode
