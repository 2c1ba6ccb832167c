#include "src/shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/shell/log.h"

namespace shell {

void fatal_error(std::string_view message) {
  log(LogLevel::error, "shell", std::string(message));
  const std::string line = "fatal: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace shell
