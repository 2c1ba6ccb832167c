#include "src/platform/default_browser.h"

#include <filesystem>

#include "src/core/ascii.h"
#include "src/core/utf.h"
#include "src/core/windows_command_line.h"
#include "src/platform/standin/desktop/default_browser_model.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/open_requests.h"

namespace platform {

namespace {

std::optional<HResult> assoc_fault() {
  std::optional<standin::Fault> fault =
      standin::current_desktop()->faults().take("AssocQueryStringW");
  if (fault && fault->mode == standin::FaultMode::fail) return static_cast<HResult>(fault->code);
  return std::nullopt;
}

// The association's text, or why there is none; only the https "open" verb is modelled.
HResultResult<std::u16string> association(AssocStr kind, std::string_view assoc,
                                          std::string_view verb) {
  if (std::optional<HResult> failed = assoc_fault()) return std::unexpected(*failed);
  const standin::DefaultBrowserRecord record =
      standin::default_browser_model(*standin::current_desktop()).record();
  const std::optional<std::string>& text =
      kind == AssocStr::executable ? record.executable : record.command;
  if (!core::equal_ignoring_ascii_case(assoc, "https") ||
      !core::equal_ignoring_ascii_case(verb, "open") || !text) {
    return std::unexpected(hresult_from_win32(error_code::no_association));
  }
  return core::utf8_to_utf16(*text);
}

}  // namespace

HResultResult<std::uint32_t> assoc_query_string_length(AssocStr kind, std::string_view assoc,
                                                       std::string_view verb) {
  const std::u16string text = TRY(association(kind, assoc, verb));
  return static_cast<std::uint32_t>(text.size() + 1);
}

HResultResult<std::u16string> assoc_query_string(AssocStr kind, std::string_view assoc,
                                                 std::string_view verb, std::uint32_t units) {
  std::u16string text = TRY(association(kind, assoc, verb));
  // ASSOCF_NOTRUNCATE: a buffer too small for the text and its null is refused.
  if (text.size() + 1 > units) return std::unexpected(hresult::e_pointer);
  text.resize(units, u'\0');
  return text;
}

std::optional<std::vector<std::u16string>> command_line_to_argv(std::u16string_view command_line) {
  std::vector<std::u16string> arguments = core::split_windows_command_line(command_line);
  // As on Windows, an empty line names the calling program.
  if (arguments.empty()) {
    std::error_code ignored;
    arguments.push_back(
        core::utf8_to_utf16(std::filesystem::read_symlink("/proc/self/exe", ignored).string()));
  }
  return arguments;
}

Win32Result<void> create_detached_process(const std::u16string& program,
                                          const std::vector<std::u16string>& args) {
  std::optional<standin::Fault> fault = standin::current_desktop()->faults().take("CreateProcessW");
  if (fault && fault->mode == standin::FaultMode::fail)
    return std::unexpected(Win32Error{fault->code});
  // The model's only installed browsers are those its default-browser record names.
  const standin::DefaultBrowserRecord record =
      standin::default_browser_model(*standin::current_desktop()).record();
  const std::string path = core::utf16_to_utf8_lossy(program);
  bool installed = record.executable && core::equal_ignoring_ascii_case(*record.executable, path);
  if (!installed && record.command) {
    const std::vector<std::u16string> registered =
        core::split_windows_command_line(core::utf8_to_utf16(*record.command));
    installed = !registered.empty() &&
                core::equal_ignoring_ascii_case(core::utf16_to_utf8_lossy(registered[0]), path);
  }
  if (!installed) return std::unexpected(Win32Error{error_code::file_not_found});
  core::Json texts = core::Json::array();
  for (const std::u16string& arg : args) texts.push_back(core::utf16_to_utf8_lossy(arg));
  standin::record_open_request(
      core::Json{{"op", "start_process"}, {"program", path}, {"args", std::move(texts)}});
  return {};
}

}  // namespace platform
