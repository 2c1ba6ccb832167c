#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/json.h"
#include "src/core/json_decode.h"

// The parameters a run-mode transition child receives from its parent.
namespace velquist_lib::windows_run_mode {

enum class RunMode { ordinary, administrator };

inline constexpr std::array<std::pair<RunMode, std::string_view>, 2> run_mode_texts{{
    {RunMode::ordinary, "ordinary"},
    {RunMode::administrator, "administrator"},
}};

std::string_view run_mode_text(RunMode mode);
std::optional<RunMode> run_mode_from_text(std::string_view text);

core::Result<RunMode, core::JsonError> decode_json(const core::Json& json, core::JsonTag<RunMode>);

struct TransitionChildContext {
  std::string token;  // a UUID in text form
  std::uint16_t port = 0;
  RunMode target = RunMode::ordinary;
  bool persist_preference = false;
  std::uint32_t parent_process_id = 0;
  std::optional<std::uint32_t> development_supervisor_process_id;
  RunMode initial_preference = RunMode::ordinary;
  bool repair_administrator_task = false;

  bool operator==(const TransitionChildContext&) const = default;
};

// The snake_case keys in declared order; no supervisor is null.
core::Json to_json(const TransitionChildContext& context);
// An object with those keys (unknown ones ignored, the supervisor null or
// absent) or an array of the eight values in that order.
core::Result<TransitionChildContext, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<TransitionChildContext>);

}  // namespace velquist_lib::windows_run_mode
