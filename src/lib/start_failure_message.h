#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A start that ends because the system has no webview runtime the build can
// use, or because the data folder cannot be written (read-only, full, taken
// away), tells the person why in a message box before the fatal stop; other
// failed starts end as before, with their fatal report only.
namespace velquist_lib {

// A Windows language identifier's primary language, and Chinese's.
inline constexpr std::uint16_t primary_language_mask = 0x03FF;
inline constexpr std::uint16_t lang_chinese = 0x04;
inline constexpr std::uint16_t lang_japanese = 0x11;
inline constexpr std::uint16_t lang_korean = 0x12;
// Taiwan, Hong Kong and Macao write Traditional Chinese.
inline bool is_traditional_chinese(std::uint16_t language) {
  return language == 0x0404 || language == 0x0C04 || language == 0x1404;
}

struct StartFailureMessage {
  std::string text;
  std::string caption;
};

// The box for a failed application build, in the person's interface language
// (a Windows language identifier), with where the runtime comes from; nothing
// unless the build error carries the webview port's missing-runtime text.
std::optional<StartFailureMessage> start_failure_message(std::uint16_t ui_language,
                                                         std::string_view build_error);

// The box for a start whose data folder cannot be used, in the person's
// interface language (a Windows language identifier).
StartFailureMessage data_folder_failure_message(std::uint16_t ui_language, std::string_view reason);

// Whether a failed build's error is a folder the start must write refusing
// it: the browser's lock file, the stores' folder, the named objects' folder.
bool is_data_folder_build_error(std::string_view build_error);

// Blocks until the person closes the box. Main thread.
void show_start_failure_message(const StartFailureMessage& message);

}  // namespace velquist_lib
