#include "src/platform/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "src/platform/standin/desktop/default_browser_model.h"
#include "src/platform/standin/open_requests.h"
#include "src/platform/standin/standin_root.h"
#include "src/platform/system_messages.h"

extern char** environ;

namespace platform {

namespace {

std::mutex requests_lock;
std::vector<core::Json> requests;  // guarded by requests_lock

bool desktop_session_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Spawns argv[0] from PATH, detached in its own session, with stdin and
// output on /dev/null; the grandchild is left to init, so nothing waits for it.
core::Status spawn(const std::string& program, const std::vector<std::string>& args,
                   bool search_path) {
  std::vector<std::string> texts = args;
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int spawned =
      search_path
          ? ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ)
          : ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return core::fail("start " + program + ": " + std::strerror(spawned));
  // Reaped off the caller's thread; a relaunch's parent ends before it would matter.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

core::Status record_or_open(std::string_view op, const std::filesystem::path& path,
                            const std::filesystem::path& opened) {
  standin::record_open_request(core::Json{{"op", op}, {"path", path.string()}});
  if (!desktop_session_present()) return {};
  return spawn("xdg-open", {"xdg-open", opened.string()}, true);
}

// The schemes the stand-in's desktop has a handler for, lower-case.
constexpr std::string_view handled_schemes[] = {"http", "https", "mailto", "tel"};

std::string lower_scheme(std::string_view url) {
  std::string scheme(url.substr(0, url.find(':')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

namespace standin {

void record_open_request(const core::Json& request) {
  std::lock_guard guard(requests_lock);
  requests.push_back(request);
  std::ofstream(standin_root() / "opener-requests.jsonl", std::ios::app) << request.dump() << '\n';
}

}  // namespace standin

core::Status open_url_with_default_handler(std::string_view url) {
  core::Json request{{"op", "open_url"}, {"url", std::string(url)}};
  const std::string scheme = lower_scheme(url);
  bool handled = url.find(':') != std::string_view::npos &&
                 std::find(std::begin(handled_schemes), std::end(handled_schemes), scheme) !=
                     std::end(handled_schemes);
  // Web links go to the browser the https association names; a desktop
  // without one has nothing to open them with.
  if (handled && (scheme == "http" || scheme == "https")) {
    const std::optional<std::string> browser =
        standin::default_browser_model(*standin::current_desktop()).record().executable;
    if (browser) {
      request["browser"] = *browser;
    } else {
      handled = false;
    }
  }
  standin::record_open_request(request);
  if (!handled) return core::fail(win32_error_text(error_code::no_association));
  if (!desktop_session_present()) return {};
  return spawn("xdg-open", {"xdg-open", std::string(url)}, true);
}

core::Status open_url_with_program(std::string_view url, std::string_view program) {
  standin::record_open_request(
      core::Json{{"op", "open_url"}, {"url", std::string(url)}, {"with", std::string(program)}});
  if (!desktop_session_present()) return {};
  return spawn(std::string(program), {std::string(program), std::string(url)}, true);
}

core::Status reveal_in_file_manager(const std::filesystem::path& item) {
  // xdg-open has no "select this item": the folder holding it opens.
  const std::filesystem::path folder = item.has_parent_path() ? item.parent_path() : item;
  return record_or_open("reveal", item, folder);
}

core::Status open_with_default_handler(const std::filesystem::path& target) {
  return record_or_open("open", target, target);
}

core::Status explore_folder(const std::filesystem::path& folder) {
  return record_or_open("explore", folder, folder);
}

core::Status start_installer(const std::filesystem::path& installer,
                             const std::vector<std::string>& arguments) {
  standin::record_open_request(
      core::Json{{"op", "install"}, {"path", installer.string()}, {"arguments", arguments}});
  return {};
}

core::Status start_detached_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  return spawn(program.string(), args, false);
}

std::vector<core::Json> standin_open_requests() {
  std::lock_guard guard(requests_lock);
  return requests;
}

}  // namespace platform
