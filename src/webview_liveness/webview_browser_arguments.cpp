#include "src/webview_liveness/webview_browser_arguments.h"

#include "src/core/utf.h"
#include "src/platform/environment.h"

namespace velquist_lib::commands::webview_liveness {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string compute_webview2_additional_browser_arguments(const EnvironmentReader& read_raw) {
  // A value that is not valid Unicode counts as unset.
  const auto read = [&read_raw](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> value = read_raw(name);
    if (value && !core::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  std::string arguments(fixed_browser_arguments);
  const std::optional<std::string> baseline = read("VELQUIST_RENDERER_SHARING_BENCHMARK_BASELINE");
  const std::optional<std::string> mode = read("VELQUIST_WEBVIEW2_RENDERER_MODE");
  const bool shared_processes_off =
      (baseline && *baseline == "1") || (mode && trimmed(*mode) == "normal");
  if (!shared_processes_off) {
    arguments += ' ';
    arguments += process_per_site_switch;
  }
  if (const std::optional<std::string> extra = read("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")) {
    const std::string_view kept = trimmed(*extra);
    if (!kept.empty()) {
      arguments += ' ';
      arguments += kept;
    }
  }
  return arguments;
}

const std::string& webview2_additional_browser_arguments() {
  // A function-local static: concurrent first calls compute it once.
  static const std::string arguments = compute_webview2_additional_browser_arguments(
      [](std::string_view name) { return platform::environment_variable(std::string(name)); });
  return arguments;
}

std::vector<std::string> split_browser_argument_string(std::string_view arguments) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && is_blank(arguments[at])) ++at;
    const std::size_t start = at;
    while (at < arguments.size() && !is_blank(arguments[at])) ++at;
    if (at > start) words.emplace_back(arguments.substr(start, at - start));
  }
  return words;
}

}  // namespace velquist_lib::commands::webview_liveness
