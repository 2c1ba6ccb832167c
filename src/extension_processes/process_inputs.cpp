#include "src/extension_processes/process_inputs.h"

#include <array>

namespace velquist_lib::extension_processes {

namespace {

using core::JsonField;
using core::JsonPresence;

// In the array form a null stands for an absent value: here the default.
core::Result<std::vector<std::string>, core::JsonError> args_or_empty(const core::Json& json) {
  if (json.is_null()) return std::vector<std::string>{};
  return core::decode_json<std::vector<std::string>>(json);
}

core::Result<std::map<std::string, std::string>, core::JsonError> env_or_empty(
    const core::Json& json) {
  if (json.is_null()) return std::map<std::string, std::string>{};
  return core::decode_json<std::map<std::string, std::string>>(json);
}

core::JsonRecord record_named(std::string_view name) {
  return {.name = name, .accepts_array = true, .denies_unknown_fields = true};
}

}  // namespace

InstanceKey ExtensionProcessInstanceInput::key() const {
  return {renderer_session_id, extension_instance_id, extension_runtime_id};
}

InvocationKey ExtensionProcessInvocationInput::key() const {
  return {{renderer_session_id, extension_instance_id, extension_runtime_id}, invocation_id};
}

InvocationKey ExtensionProcessSpawnInput::key() const {
  return {{renderer_session_id, extension_instance_id, extension_runtime_id}, invocation_id};
}

ProcessStatus check_instance_identifiers(const ExtensionProcessInstanceInput& input) {
  TRY(check_identifier("rendererSessionId", input.renderer_session_id));
  TRY(check_identifier("extensionInstanceId", input.extension_instance_id));
  return check_identifier("extensionRuntimeId", input.extension_runtime_id);
}

ProcessStatus check_invocation_identifiers(const ExtensionProcessInvocationInput& input) {
  TRY(check_instance_identifiers(
      {input.renderer_session_id, input.extension_instance_id, input.extension_runtime_id}));
  return check_identifier("invocationId", input.invocation_id);
}

ProcessStatus check_operation_identifiers(const ExtensionProcessOperationInput& input) {
  TRY(check_invocation_identifiers({input.renderer_session_id, input.extension_instance_id,
                                    input.extension_runtime_id, input.invocation_id}));
  return check_identifier("processId", input.process_id);
}

core::Result<ExtensionProcessSessionInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessSessionInput>) {
  ExtensionProcessSessionInput input;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessSessionInput"),
                               {{"rendererSessionId", input.renderer_session_id}}));
  return input;
}

core::Result<ExtensionProcessInstanceInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessInstanceInput>) {
  ExtensionProcessInstanceInput input;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessInstanceInput"),
                               {{"rendererSessionId", input.renderer_session_id},
                                {"extensionInstanceId", input.extension_instance_id},
                                {"extensionRuntimeId", input.extension_runtime_id}}));
  return input;
}

core::Result<ExtensionProcessInvocationInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessInvocationInput>) {
  ExtensionProcessInvocationInput input;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessInvocationInput"),
                               {{"rendererSessionId", input.renderer_session_id},
                                {"extensionInstanceId", input.extension_instance_id},
                                {"extensionRuntimeId", input.extension_runtime_id},
                                {"invocationId", input.invocation_id}}));
  return input;
}

core::Result<ExtensionProcessOperationInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessOperationInput>) {
  ExtensionProcessOperationInput input;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessOperationInput"),
                               {{"rendererSessionId", input.renderer_session_id},
                                {"extensionInstanceId", input.extension_instance_id},
                                {"extensionRuntimeId", input.extension_runtime_id},
                                {"invocationId", input.invocation_id},
                                {"processId", input.process_id}}));
  return input;
}

core::Result<ExtensionProcessReadInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessReadInput>) {
  ExtensionProcessReadInput input;
  auto& op = input.operation;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessReadInput"),
                               {{"rendererSessionId", op.renderer_session_id},
                                {"extensionInstanceId", op.extension_instance_id},
                                {"extensionRuntimeId", op.extension_runtime_id},
                                {"invocationId", op.invocation_id},
                                {"processId", op.process_id},
                                {"maxBytes", input.max_bytes, JsonPresence::defaulted}}));
  return input;
}

core::Result<ExtensionProcessWriteInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessWriteInput>) {
  ExtensionProcessWriteInput input;
  auto& op = input.operation;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessWriteInput"),
                               {{"rendererSessionId", op.renderer_session_id},
                                {"extensionInstanceId", op.extension_instance_id},
                                {"extensionRuntimeId", op.extension_runtime_id},
                                {"invocationId", op.invocation_id},
                                {"processId", op.process_id},
                                {"bytes", input.bytes}}));
  return input;
}

core::Result<ProcessScope, core::JsonError> decode_json(const core::Json& json,
                                                        core::JsonTag<ProcessScope>) {
  static constexpr std::array<std::string_view, 2> names = {"invocation", "instance"};
  if (!json.is_string()) return std::unexpected(core::json_invalid_type(json, "string"));
  const std::size_t index = TRY(core::decode_json_variant(json, names));
  return static_cast<ProcessScope>(index);
}

core::Result<ExtensionProcessSpawnInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessSpawnInput>) {
  ExtensionProcessSpawnInput input;
  TRY(core::decode_json_record(json, record_named("ExtensionProcessSpawnInput"),
                               {{"rendererSessionId", input.renderer_session_id},
                                {"extensionInstanceId", input.extension_instance_id},
                                {"extensionRuntimeId", input.extension_runtime_id},
                                {"invocationId", input.invocation_id},
                                {"command", input.command},
                                {"args", input.args, &args_or_empty, JsonPresence::defaulted},
                                {"scope", input.scope},
                                {"cwd", input.cwd, JsonPresence::defaulted},
                                {"env", input.env, &env_or_empty, JsonPresence::defaulted}}));
  return input;
}

}  // namespace velquist_lib::extension_processes
