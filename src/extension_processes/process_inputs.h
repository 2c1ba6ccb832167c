#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json_decode.h"
#include "src/extension_processes/process_identifiers.h"

// The seven argument records of the extension process commands. Each decodes
// from an object naming only its own fields, or from an array of its values
// in field order.
namespace velquist_lib::extension_processes {

enum class ProcessScope : std::uint8_t { invocation, instance };

struct ExtensionProcessSessionInput {
  std::string renderer_session_id;
};

struct ExtensionProcessInstanceInput {
  std::string renderer_session_id;
  std::string extension_instance_id;
  std::string extension_runtime_id;
  InstanceKey key() const;
};

struct ExtensionProcessInvocationInput {
  std::string renderer_session_id;
  std::string extension_instance_id;
  std::string extension_runtime_id;
  std::string invocation_id;
  InvocationKey key() const;
};

struct ExtensionProcessOperationInput {
  std::string renderer_session_id;
  std::string extension_instance_id;
  std::string extension_runtime_id;
  std::string invocation_id;
  std::string process_id;
};

struct ExtensionProcessReadInput {
  ExtensionProcessOperationInput operation;
  std::optional<std::uint64_t> max_bytes;
};

struct ExtensionProcessWriteInput {
  ExtensionProcessOperationInput operation;
  std::vector<std::uint8_t> bytes;
};

struct ExtensionProcessSpawnInput {
  std::string renderer_session_id;
  std::string extension_instance_id;
  std::string extension_runtime_id;
  std::string invocation_id;
  std::string command;
  std::vector<std::string> args;
  ProcessScope scope = ProcessScope::invocation;
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env;  // ascending byte order of the names
  InvocationKey key() const;
};

// The operation's identifiers in field order; the first bad one fails.
ProcessStatus check_operation_identifiers(const ExtensionProcessOperationInput& input);
ProcessStatus check_invocation_identifiers(const ExtensionProcessInvocationInput& input);
ProcessStatus check_instance_identifiers(const ExtensionProcessInstanceInput& input);

core::Result<ExtensionProcessSessionInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessSessionInput>);
core::Result<ExtensionProcessInstanceInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessInstanceInput>);
core::Result<ExtensionProcessInvocationInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessInvocationInput>);
core::Result<ExtensionProcessOperationInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessOperationInput>);
core::Result<ExtensionProcessReadInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessReadInput>);
core::Result<ExtensionProcessWriteInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessWriteInput>);
core::Result<ExtensionProcessSpawnInput, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ExtensionProcessSpawnInput>);
core::Result<ProcessScope, core::JsonError> decode_json(const core::Json& json,
                                                        core::JsonTag<ProcessScope>);

}  // namespace velquist_lib::extension_processes
