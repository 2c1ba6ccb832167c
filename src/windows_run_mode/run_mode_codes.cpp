#include "src/windows_run_mode/run_mode_codes.h"

#include <fmt/format.h>

#include <string>

namespace velquist_lib::windows_run_mode {

std::string_view run_mode_log_text(WindowsRunMode mode) {
  return mode == WindowsRunMode::administrator ? "Administrator" : "Ordinary";
}

std::string_view failure_code(RunModeTransitionFailure failure) {
  return failure_forms[static_cast<std::size_t>(failure)].code;
}

std::string_view failure_text(RunModeTransitionFailure failure) {
  return failure_forms[static_cast<std::size_t>(failure)].text;
}

std::optional<RunModeTransitionFailure> failure_from_code(std::string_view code) {
  for (const auto& forms : failure_forms) {
    if (forms.code == code) return forms.failure;
  }
  return std::nullopt;
}

core::Json serialize_windows_run_mode(WindowsRunMode mode) {
  return std::string(run_mode_text(mode));
}

core::Result<WindowsRunMode> deserialize_windows_run_mode(const core::Json& value) {
  if (!value.is_string()) return core::fail("invalid type: expected a run mode string");
  if (auto mode = run_mode_from_text(value.get<std::string>())) return *mode;
  return core::fail("unknown variant `" + value.get<std::string>() +
                    "`, expected `ordinary` or `administrator`");
}

core::Json serialize_run_mode_failure_code(std::optional<RunModeTransitionFailure> failure) {
  if (!failure) return nullptr;
  return std::string(failure_code(*failure));
}

core::Result<std::optional<RunModeTransitionFailure>> deserialize_run_mode_failure_code(
    const core::Json& value) {
  if (value.is_null()) return std::optional<RunModeTransitionFailure>{};
  if (!value.is_string()) return core::fail("invalid type: expected a failure code or null");
  if (auto failure = failure_from_code(value.get<std::string>()))
    return std::optional<RunModeTransitionFailure>(*failure);
  return core::fail("unknown variant `" + value.get<std::string>() + "`");
}

std::string optional_run_mode_log_text(std::optional<WindowsRunMode> mode) {
  return mode ? fmt::format("Some({})", run_mode_log_text(*mode)) : "None";
}

}  // namespace velquist_lib::windows_run_mode
