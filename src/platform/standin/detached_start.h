#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::standin {

// Starts argv[0] with argv as a process of its own (a grandchild in a session
// of its own, so that no process of the program has to reap it) whose token
// the model reads as `integrity` ("medium", "high"), in `directory` when one
// is given. Answers its process id, or 0 when it could not be started.
std::int32_t start_detached_at_integrity(std::vector<std::string> argv,
                                         const std::string& directory, std::string_view integrity);

}  // namespace platform::standin
