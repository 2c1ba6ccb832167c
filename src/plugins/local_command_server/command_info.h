#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"

namespace velquist_lib::plugins::local_command_server {

// One command of the local command catalogue. Only ever read from JSON.
struct CommandInfo {
  std::string id;  // dotted, "debug.nativeWindowLiveness"
  std::string title;
  std::string domain;
  std::string kind;
  std::string target;
  std::string effect;
  std::string security;
  std::string availability = "all";
  bool internal = false;
  std::string description;
  std::optional<core::Json> example;
  std::vector<std::string> labels;
  std::optional<std::string> auth;
  std::optional<core::Json> args_schema;
  std::optional<core::Json> result_schema;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> execution;
  std::vector<std::string> transport;
  std::optional<std::string> since;
  std::optional<core::Json> deprecated;

  friend bool operator==(const CommandInfo&, const CommandInfo&) = default;
};

// Reads one record from an object (unknown keys skipped, null is absent for
// the optional members) or from an array of the 20 members in order. Fails
// with the JSON reader's text for the first problem; no side effects.
core::Result<CommandInfo> deserialize_command_info(const core::Json& json);

}  // namespace velquist_lib::plugins::local_command_server
