#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::standin {

// Starts argv[0] with argv as a process of its own (in a session of its own,
// watched by a process of its own that reaps it and keeps its exit code,
// so that no process of the program has to) whose token
// the model reads as `integrity` ("medium", "high"), in `directory` when one
// is given. Answers its process id, or 0 when it could not be started.
// `while_held` runs with the new process's id before its program starts, as
// the system hands a starter the process's handle before it can end.
std::int32_t start_detached_at_integrity(std::vector<std::string> argv,
                                         const std::string& directory, std::string_view integrity,
                                         const std::function<void(std::int32_t)>& while_held = {});

// The exit code of a process started here, once it has ended.
std::optional<std::uint32_t> recorded_exit_code(std::int32_t process_id);

}  // namespace platform::standin
