#include "src/windows_run_mode/transition_child_context.h"

namespace velquist_lib::windows_run_mode {

std::string_view run_mode_text(RunMode mode) {
  for (const auto& [value, text] : run_mode_texts) {
    if (value == mode) return text;
  }
  return "ordinary";
}

std::optional<RunMode> run_mode_from_text(std::string_view text) {
  for (const auto& [value, name] : run_mode_texts) {
    if (name == text) return value;
  }
  return std::nullopt;
}

core::Result<RunMode, core::JsonError> decode_json(const core::Json& json, core::JsonTag<RunMode>) {
  return core::decode_json_enum(json, run_mode_texts);
}

core::Json to_json(const TransitionChildContext& context) {
  core::Json out = core::Json::object();
  out["token"] = context.token;
  out["port"] = context.port;
  out["target"] = run_mode_text(context.target);
  out["persist_preference"] = context.persist_preference;
  out["parent_process_id"] = context.parent_process_id;
  out["development_supervisor_process_id"] =
      context.development_supervisor_process_id
          ? core::Json(*context.development_supervisor_process_id)
          : core::Json();
  out["initial_preference"] = run_mode_text(context.initial_preference);
  out["repair_administrator_task"] = context.repair_administrator_task;
  return out;
}

core::Result<TransitionChildContext, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<TransitionChildContext>) {
  TransitionChildContext context;
  TRY(core::decode_json_record(
      json, {.name = "TransitionChildContext"},
      {{"token", context.token},
       {"port", context.port},
       {"target", context.target},
       {"persist_preference", context.persist_preference},
       {"parent_process_id", context.parent_process_id},
       {"development_supervisor_process_id", context.development_supervisor_process_id},
       {"initial_preference", context.initial_preference},
       {"repair_administrator_task", context.repair_administrator_task}}));
  return context;
}

}  // namespace velquist_lib::windows_run_mode
