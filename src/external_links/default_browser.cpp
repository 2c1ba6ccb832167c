#include "src/external_links/default_browser.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/ascii.h"
#include "src/core/utf.h"
#include "src/platform/system_messages.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::external_links {

namespace {

constexpr std::string_view https_scheme = "https";
constexpr std::string_view verb = "open";
constexpr std::string_view firefox_family[] = {"firefox", "waterfox", "librewolf"};

std::string hresult_text(platform::HResult code) {
  return fmt::format("{:X}", static_cast<std::uint32_t>(code));
}

// The file name without its last extension; a name whose only dot leads keeps it.
std::string file_stem(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

bool is_placeholder(std::string_view argument) {
  return argument == "%1" || core::equal_ignoring_ascii_case(argument, "%L");
}

}  // namespace

core::Result<std::string> query_default_browser_command(platform::AssocStr kind,
                                                        std::string_view label) {
  auto units = platform::assoc_query_string_length(kind, https_scheme, verb);
  if (!units || *units == 0) {
    const platform::HResult code = units ? platform::hresult::s_ok : units.error();
    return core::fail(fmt::format("Failed to query default browser {} size: HRESULT 0x{}", label,
                                  hresult_text(code)));
  }
  auto buffer = platform::assoc_query_string(kind, https_scheme, verb, *units);
  if (!buffer) {
    return core::fail(fmt::format("Failed to query default browser {}: HRESULT 0x{}", label,
                                  hresult_text(buffer.error())));
  }
  const std::u16string_view written(buffer->data(), std::min(buffer->find(u'\0'), buffer->size()));
  std::string text = selection_capture::trim_unicode_whitespace(core::utf16_to_utf8_lossy(written));
  if (text.empty()) return core::fail(fmt::format("Default browser {} is empty", label));
  return text;
}

core::Status start_default_browser_process(std::string_view program,
                                           const std::vector<std::string>& arguments,
                                           std::string_view failure_message) {
  std::vector<std::u16string> args;
  for (const std::string& argument : arguments) args.push_back(core::utf8_to_utf16(argument));
  auto started = platform::create_detached_process(core::utf8_to_utf16(program), args);
  if (!started)
    return core::fail(
        fmt::format("{}: {}", failure_message, platform::win32_error_text(started.error().code)));
  return {};
}

core::Status open_default_browser() {
  const std::string executable =
      TRY(query_default_browser_command(platform::AssocStr::executable, "executable"));
  return start_default_browser_process(executable, {}, "Failed to open default browser");
}

core::Result<std::vector<std::string>> browser_search_arguments(
    const std::vector<std::string>& command, std::string_view target) {
  std::vector<std::string> out;
  bool has_placeholder = false;
  for (std::size_t i = 1; i < command.size(); ++i) {
    const std::string& argument = command[i];
    if (core::equal_ignoring_ascii_case(argument, "--single-argument")) continue;
    if (is_placeholder(argument)) {
      out.emplace_back(target);
      has_placeholder = true;
    } else if (argument.find("%1") != std::string::npos) {
      return core::fail(
          std::string("Default browser command uses an unsupported embedded target placeholder"));
    } else {
      out.push_back(argument);
    }
  }
  if (!has_placeholder)
    return core::fail(std::string("Default browser command is missing the target placeholder"));
  return out;
}

core::Status search_default_browser(std::string_view query) {
  const std::string trimmed = selection_capture::trim_unicode_whitespace(query);
  if (trimmed.empty()) return core::fail(std::string("Default browser search query is empty"));
  const std::string executable =
      TRY(query_default_browser_command(platform::AssocStr::executable, "executable"));
  const std::string command =
      TRY(query_default_browser_command(platform::AssocStr::command, "command"));
  constexpr std::string_view failure = "Failed to search with default browser";

  const std::string stem = core::ascii_lowercase(file_stem(executable));
  if (std::find(std::begin(firefox_family), std::end(firefox_family), stem) !=
      std::end(firefox_family)) {
    return start_default_browser_process(executable, {"-search", trimmed}, failure);
  }
  auto split = platform::command_line_to_argv(core::utf8_to_utf16(command));
  if (!split || split->empty())
    return core::fail(std::string("Failed to parse default browser command"));
  std::vector<std::string> parts;
  for (const std::u16string& part : *split) parts.push_back(core::utf16_to_utf8_lossy(part));
  const std::vector<std::string> arguments = TRY(browser_search_arguments(parts, "? " + trimmed));
  return start_default_browser_process(parts.front(), arguments, failure);
}

}  // namespace velquist_lib::external_links
