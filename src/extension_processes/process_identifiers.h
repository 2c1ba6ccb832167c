#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/extension_processes/process_error.h"

// The identifiers the renderer names its sessions, instances, runtimes,
// invocations and processes by, and the keys built from them. Compared byte
// for byte.
namespace velquist_lib::extension_processes {

inline constexpr std::size_t max_identifier_bytes = 256;

// 1 to 256 bytes of UTF-8 without C0 or C1 control characters.
bool is_bounded_identifier(std::string_view text);

// The identifier rule on one field: "<field> must be a non-empty bounded identifier".
ProcessStatus check_identifier(std::string_view field, std::string_view value);

struct InstanceKey {
  std::string renderer_session_id;
  std::string extension_instance_id;
  std::string extension_runtime_id;
  bool operator==(const InstanceKey&) const = default;
};

struct InvocationKey {
  InstanceKey instance;
  std::string invocation_id;
  bool operator==(const InvocationKey&) const = default;
};

struct InstanceKeyHash {
  std::size_t operator()(const InstanceKey& key) const;
};
struct InvocationKeyHash {
  std::size_t operator()(const InvocationKey& key) const;
};

}  // namespace velquist_lib::extension_processes
