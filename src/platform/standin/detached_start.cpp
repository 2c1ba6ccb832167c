#include "src/platform/standin/detached_start.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/platform/standin/standin_root.h"

namespace platform::standin {

namespace {

std::filesystem::path exit_records_folder() {
  return standin_root() / "process-exits";
}

std::filesystem::path exit_record_of(std::int32_t process_id) {
  return exit_records_folder() / std::to_string(process_id);
}

// Written by the watcher once the process has ended; the reader sees it only
// then, so a whole file is made under another name first. The folder is named
// at the start: a root that has gone since (its test program ended and
// removed it) is not made again for a record nobody is left to read.
bool record_exit_code(const std::filesystem::path& records, std::int32_t process_id,
                      unsigned code) {
  std::error_code failed;
  std::filesystem::create_directory(records, failed);
  const std::filesystem::path record = records / std::to_string(process_id);
  const std::filesystem::path part = record.string() + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = std::to_string(code);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written && ::rename(part.c_str(), record.c_str()) == 0;
}

}  // namespace

std::optional<std::uint32_t> recorded_exit_code(std::int32_t process_id) {
  std::ifstream in(exit_record_of(process_id));
  unsigned long code = 0;
  if (!(in >> code)) return std::nullopt;
  return static_cast<std::uint32_t>(code);
}

std::int32_t start_detached_at_integrity(std::vector<std::string> argv,
                                         const std::string& directory, std::string_view integrity,
                                         const std::function<void(std::int32_t)>& while_held) {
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

  const std::filesystem::path records = exit_records_folder();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return 0;
  // The started process waits on this until the starter lets it go.
  int hold[2];
  if (::pipe2(hold, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return 0;
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    for (int fd : {report[0], report[1], hold[0], hold[1]}) ::close(fd);
    return 0;
  }
  if (middle == 0) {
    ::setsid();
    // A watcher of its own waits for the started process, so that its exit
    // code can be read as GetExitCodeProcess reads it.
    const pid_t watcher = ::fork();
    if (watcher != 0) ::_exit(0);
    const pid_t started = ::fork();
    if (started == 0) {
      ::close(hold[1]);
      char released = 0;
      while (::read(hold[0], &released, 1) < 0 && errno == EINTR) {
      }
      if (!directory.empty()) (void)::chdir(directory.c_str());
      ::execve(arguments[0], arguments.data(), envp.data());
      ::_exit(127);
    }
    const std::int32_t id = started > 0 ? started : 0;
    (void)::write(report[1], &id, sizeof id);
    if (started <= 0) ::_exit(0);
    // The watcher keeps nothing of the starter's open (its sockets, locks and
    // pipes are the started process's or nobody's).
    (void)::syscall(SYS_close_range, 0u, ~0u, 0u);
    int status = 0;
    while (::waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
    // Ended by a signal: the code TerminateProcess gives in the program's own use.
    const unsigned code = WIFEXITED(status) ? static_cast<unsigned>(WEXITSTATUS(status)) : 1u;
    (void)record_exit_code(records, started, code);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(hold[0]);
  std::int32_t id = 0;
  if (::read(report[0], &id, sizeof id) != sizeof id) id = 0;
  ::close(report[0]);
  if (id != 0 && while_held) while_held(id);
  ::close(hold[1]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return id;
}

}  // namespace platform::standin
