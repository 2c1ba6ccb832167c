#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "src/extension_processes/process_operations.h"
#include "tests/support/test_files.h"

// A registry over a temporary local data folder with a short grace delay,
// and helpers that drive it as the renderer would.
namespace process_test {

using namespace velquist_lib::extension_processes;

inline std::vector<std::uint8_t> utf16z(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

inline std::shared_ptr<ExtensionProcessRegistry> make_registry(
    const std::filesystem::path& local_data, RegistryTimings timings = {},
    std::function<std::chrono::steady_clock::time_point()> now = {}) {
  timings.grace_delay = std::chrono::milliseconds(50);
  RegistryOptions options;
  options.timings = timings;
  if (now) options.now = std::move(now);
  options.local_data_dir = [local_data]() -> core::Result<std::filesystem::path> {
    return local_data;
  };
  options.environment_sources = [] {
    EnvironmentSources sources;
    sources.rules = PathRules{false};
    sources.machine = {{"PATH", 1, utf16z("/usr/bin:/bin")}};
    return sources;
  };
  return std::make_shared<ExtensionProcessRegistry>(std::move(options));
}

// A steady clock the test moves: a heartbeat's age is then the test's to
// say, not a loaded machine's.
class MovedClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> now() const {
    return [this] { return start_ + std::chrono::milliseconds(elapsed_ms_.load()); };
  }
  void advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsed_ms_{0};
};

struct Owner {
  std::string session = "session-1";
  std::string instance = "official/tool#a";
  std::string runtime = "runtime-1";
};

inline ExtensionProcessSpawnInput shell_spawn(const Owner& owner, std::string invocation,
                                              std::string script,
                                              ProcessScope scope = ProcessScope::invocation) {
  ExtensionProcessSpawnInput input;
  input.renderer_session_id = owner.session;
  input.extension_instance_id = owner.instance;
  input.extension_runtime_id = owner.runtime;
  input.invocation_id = std::move(invocation);
  input.command = "sh";
  input.args = {"-c", std::move(script)};
  input.scope = scope;
  return input;
}

inline ExtensionProcessOperationInput operation(const Owner& owner, std::string invocation,
                                                std::string process_id) {
  return {owner.session, owner.instance, owner.runtime, std::move(invocation),
          std::move(process_id)};
}

inline std::string spawn_ok(ExtensionProcessRegistry& registry,
                            const ExtensionProcessSpawnInput& input) {
  auto spawned = spawn_extension_process_command(registry, input);
  if (!spawned) return "spawn failed: " + spawned.error().message;
  return (*spawned)["processId"].get<std::string>();
}

// Everything the stream gives until its end.
inline std::string read_all(ExtensionProcessRegistry& registry,
                            const ExtensionProcessOperationInput& op,
                            OutputStream stream = OutputStream::stdout_stream) {
  std::string text;
  for (;;) {
    auto chunk = read_extension_process_output(registry, {op, std::nullopt}, stream);
    if (!chunk) return text + "<" + chunk.error().message + ">";
    if (!*chunk) return text;
    text += **chunk;
  }
}

inline bool system_process_alive(pid_t pid) {
  // A zombie has ended too: read its state.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The first line the process writes to its standard output, without its end;
// empty when the output ends or fails first.
inline std::string first_output_line(ExtensionProcessRegistry& registry,
                                     const ExtensionProcessOperationInput& op) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto chunk =
        read_extension_process_output(registry, {op, std::nullopt}, OutputStream::stdout_stream);
    if (!chunk || !*chunk) return {};
    line += **chunk;
  }
  return line.substr(0, line.find('\n'));
}

// Waits, with a generous bound that never decides a pass, for the process to end.
inline bool process_ends(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (system_process_alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !system_process_alive(pid);
}

}  // namespace process_test
