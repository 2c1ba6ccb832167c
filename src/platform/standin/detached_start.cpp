#include "src/platform/standin/detached_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::standin {

std::int32_t start_detached_at_integrity(std::vector<std::string> argv,
                                         const std::string& directory, std::string_view integrity) {
  if (argv.empty()) return 0;
  constexpr std::string_view integrity_variable = "VELQUIST_STANDIN_INTEGRITY=";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(integrity_variable)) environment.emplace_back(*entry);
  }
  environment.push_back(std::string(integrity_variable) + std::string(integrity));
  std::vector<char*> arguments, envp;
  for (auto& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return 0;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return 0;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t started = ::fork();
    if (started == 0) {
      if (!directory.empty()) (void)::chdir(directory.c_str());
      ::execve(arguments[0], arguments.data(), envp.data());
      ::_exit(127);
    }
    const std::int32_t id = started > 0 ? started : 0;
    (void)::write(report[1], &id, sizeof id);
    ::_exit(0);
  }
  ::close(report[1]);
  std::int32_t id = 0;
  if (::read(report[0], &id, sizeof id) != sizeof id) id = 0;
  ::close(report[0]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return id;
}

}  // namespace platform::standin
