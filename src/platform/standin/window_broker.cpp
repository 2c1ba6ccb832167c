// The cross-process side of the stand-in's windows: one listener per process,
// one JSON request and one JSON answer per connection.
// nlohmann's inlined iterators trip g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/platform/standin/window_broker.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "src/core/base64.h"
#include "src/core/json.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/desktop_state.h"
#include "src/platform/standin/local_socket.h"
#include "src/platform/standin/standin_root.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

constexpr int connect_limit_ms = 250;
// FindWindowW itself never waits on the other process; the hop through it may
// take a while on a loaded machine, so only a process that is gone or stuck
// as a whole is passed over.
constexpr int find_answer_limit_ms = 5000;
// Beyond the caller's own time-out, for the hop through the other process.
constexpr int send_slack_ms = 2000;
constexpr std::size_t max_line_bytes = 64 * 1024;

std::filesystem::path broker_folder() {
  const auto folder = standin_root() / "window-broker";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::filesystem::path socket_of(ProcessId process_id) {
  return broker_folder() / (std::to_string(process_id) + ".sock");
}

// One line, without its newline; none on end of stream, error or time-out.
std::optional<std::string> read_line(int fd, std::optional<int> limit_ms) {
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms.value_or(0));
  char chunk[4096];
  for (;;) {
    int wait_ms = -1;
    if (limit_ms) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(chunk, static_cast<std::size_t>(n));
    if (auto newline = line.find('\n'); newline != std::string::npos)
      return line.substr(0, newline);
    if (line.size() > max_line_bytes) return std::nullopt;
  }
}

int connect_to(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  (void)connect_limit_ms;  // a Unix socket connects at once or not at all
  return fd;
}

std::optional<core::Json> exchange(const std::filesystem::path& path, const core::Json& request,
                                   std::optional<int> limit_ms) {
  const int fd = connect_to(path);
  if (fd < 0) return std::nullopt;
  std::optional<core::Json> answer;
  if (send_all(fd, request.dump() + "\n")) {
    if (auto line = read_line(fd, limit_ms)) {
      if (auto parsed = core::parse_json(*line); parsed && parsed->is_object())
        answer = std::move(*parsed);
    }
  }
  ::close(fd);
  return answer;
}

struct ProxyEntry {
  ProcessId process_id = 0;
  std::uintptr_t remote_hwnd = 0;
  ThreadId thread_id = 0;
  std::string class_name;
  std::string title;
};

struct Proxies {
  std::mutex mutex;
  // Guarded by mutex.
  std::map<std::uintptr_t, ProxyEntry> by_handle;
};

Proxies& proxies() {
  static Proxies* table = new Proxies;
  return *table;
}

// Window handles are unique across the processes of the root (each model
// numbers its windows above its process id), so a foreign window keeps its
// own handle here, as on Windows.
Hwnd proxy_for(const ProxyEntry& entry) {
  Proxies& table = proxies();
  std::lock_guard lock(table.mutex);
  table.by_handle[entry.remote_hwnd] = entry;  // the title may have changed
  return Hwnd{entry.remote_hwnd};
}

// Who this process is, as the other side's model records it.
core::Json self_description(Desktop& desktop) {
  core::Json self{{"pid", desktop.self_process_id()}};
  if (auto record = desktop.process(desktop.self_process_id())) {
    self["image_path"] = record->spec.image_path;
    self["integrity"] = record->spec.integrity_rid;
  }
  return self;
}

void learn_peer(Desktop& desktop, const core::Json& peer) {
  ProcessSpec spec;
  spec.image_path = peer.value("image_path", std::string());
  spec.integrity_rid = peer.value("integrity", integrity_rid_medium);
  desktop.add_peer_process(peer.value("pid", ProcessId{0}), std::move(spec));
}

core::Json window_answer(Desktop& desktop, const WindowInfo& info) {
  core::Json answer{{"hwnd", info.hwnd.value},
                    {"tid", info.thread_id},
                    {"class", info.class_name},
                    {"title", info.title}};
  answer["process"] = self_description(desktop);
  return answer;
}

core::Json answer_find(Desktop& desktop, const core::Json& request) {
  const std::string class_name = request.value("class", std::string());
  const std::string title = request.value("title", std::string());
  for (Hwnd hwnd : enum_windows()) {
    auto info = desktop.window_info(hwnd);
    if (!info || info->process_id != desktop.self_process_id()) continue;
    if (!class_name.empty() && info->class_name != class_name) continue;
    if (!title.empty() && info->title != title) continue;
    return window_answer(desktop, *info);
  }
  return core::Json{{"hwnd", 0}};
}

core::Json answer_describe_window(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd{request.value("hwnd", std::uintptr_t{0})};
  auto info = desktop.window_info(hwnd);
  if (!info || info->process_id != desktop.self_process_id()) return core::Json{{"hwnd", 0}};
  return window_answer(desktop, *info);
}

core::Json answer_send(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd{request.value("hwnd", std::uintptr_t{0})};
  auto info = desktop.window_info(hwnd);
  if (!info || info->process_id != desktop.self_process_id()) {
    return core::Json{{"error", error_code::invalid_window_handle}};
  }
  const std::uint32_t message = request.value("message", std::uint32_t{0});
  WParam wparam = request.value("wparam", WParam{0});
  LParam lparam = request.value("lparam", LParam{0});
  if (auto sender = request.find("sender"); sender != request.end() && sender->is_object()) {
    learn_peer(desktop, sender->at("process"));
    ProxyEntry entry;
    entry.process_id = sender->at("process").value("pid", ProcessId{0});
    entry.remote_hwnd = sender->value("hwnd", std::uintptr_t{0});
    entry.thread_id = sender->value("tid", ThreadId{0});
    wparam = static_cast<WParam>(proxy_for(entry).value);
  }
  std::vector<std::uint8_t> bytes;
  CopyDataStruct copy;
  if (message == wm::copydata) {
    if (auto data = request.find("bytes"); data != request.end() && data->is_string()) {
      auto decoded = core::base64_decode(data->get<std::string>());
      if (!decoded) return core::Json{{"error", error_code::invalid_parameter}};
      bytes = std::move(*decoded);
    }
    copy.data_kind = request.value("data_kind", std::uintptr_t{0});
    copy.byte_count = static_cast<std::uint32_t>(bytes.size());
    copy.bytes = bytes.empty() ? nullptr : bytes.data();
    lparam = request.value("null_data", false) ? 0 : reinterpret_cast<LParam>(&copy);
  }
  const std::uint32_t flags = request.value("flags", std::uint32_t{0});
  auto limit = request.find("timeout_ms");
  if (limit == request.end() || limit->is_null()) {
    return core::Json{{"result", send_message(hwnd, message, wparam, lparam)}};
  }
  auto answered =
      send_message_timeout(hwnd, message, wparam, lparam, flags, limit->get<std::uint32_t>());
  if (!answered) return core::Json{{"error", answered.error().code}};
  return core::Json{{"result", *answered}};
}

// Another process of the root passed its foreground right on to this one.
core::Json answer_allow_foreground(Desktop& desktop) {
  DesktopState& state = desktop.state();
  std::lock_guard lock(state.mutex);
  state.foreground_allowed.insert(desktop.self_process_id());
  return core::Json{{"result", 1}};
}

void serve(int fd) {
  auto desktop = current_desktop();
  core::Json answer{{"error", error_code::invalid_parameter}};
  if (auto line = read_line(fd, std::nullopt)) {
    if (auto request = core::parse_json(*line); request && request->is_object()) {
      const std::string op = request->value("op", std::string());
      if (op == "find") answer = answer_find(*desktop, *request);
      if (op == "send") answer = answer_send(*desktop, *request);
      if (op == "allow_foreground") answer = answer_allow_foreground(*desktop);
      if (op == "describe") answer = self_description(*desktop);
      if (op == "describe_window") answer = answer_describe_window(*desktop, *request);
    }
  }
  (void)send_all(fd, answer.dump() + "\n");
  ::close(fd);
}

bool process_alive(ProcessId process_id) {
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

}  // namespace

void ensure_window_broker_listening() {
  static std::once_flag started;
  std::call_once(started, [] {
    const auto path = socket_of(static_cast<ProcessId>(::getpid()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    const int bound = bind_for_own_user(listener, address);
    if (bound != 0 || ::listen(listener, 32) != 0) {
      ::close(listener);
      return;
    }
    std::thread([listener] {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        if (!peer_is_own_user(fd)) {
          ::close(fd);
          continue;
        }
        std::thread(serve, fd).detach();
      }
    }).detach();
  });
}

Hwnd find_foreign_window(const std::string& class_name, const std::string& title) {
  const auto self = static_cast<ProcessId>(::getpid());
  std::error_code error;
  std::vector<std::filesystem::path> sockets;
  for (const auto& entry : std::filesystem::directory_iterator(broker_folder(), error)) {
    if (entry.path().extension() == ".sock") sockets.push_back(entry.path());
  }
  for (const auto& path : sockets) {
    ProcessId process_id = 0;
    try {
      process_id = static_cast<ProcessId>(std::stoul(path.stem().string()));
    } catch (...) {
      continue;
    }
    if (process_id == self) continue;
    if (!process_alive(process_id)) {
      std::filesystem::remove(path, error);
      continue;
    }
    auto answer =
        exchange(path, core::Json{{"op", "find"}, {"class", class_name}, {"title", title}},
                 find_answer_limit_ms);
    if (!answer || answer->value("hwnd", std::uintptr_t{0}) == 0) continue;
    auto desktop = current_desktop();
    learn_peer(*desktop, answer->at("process"));
    ProxyEntry entry;
    entry.process_id = process_id;
    entry.remote_hwnd = answer->value("hwnd", std::uintptr_t{0});
    entry.thread_id = answer->value("tid", ThreadId{0});
    entry.class_name = answer->value("class", std::string());
    entry.title = answer->value("title", std::string());
    return proxy_for(entry);
  }
  return null_hwnd;
}

namespace {

// Asks the process whose number the handle carries about its window.
std::optional<ProxyEntry> describe_foreign_window(Hwnd hwnd) {
  const auto process_id = static_cast<ProcessId>(hwnd.value >> window_handle_process_shift);
  if (process_id == 0 || process_id == static_cast<ProcessId>(::getpid())) return std::nullopt;
  const auto path = socket_of(process_id);
  std::error_code error;
  if (!std::filesystem::exists(path, error) || !process_alive(process_id)) return std::nullopt;
  auto answer = exchange(path, core::Json{{"op", "describe_window"}, {"hwnd", hwnd.value}},
                         find_answer_limit_ms);
  if (!answer || answer->value("hwnd", std::uintptr_t{0}) != hwnd.value) return std::nullopt;
  learn_peer(*current_desktop(), answer->at("process"));
  ProxyEntry entry;
  entry.process_id = process_id;
  entry.remote_hwnd = hwnd.value;
  entry.thread_id = answer->value("tid", ThreadId{0});
  entry.class_name = answer->value("class", std::string());
  entry.title = answer->value("title", std::string());
  (void)proxy_for(entry);
  return entry;
}

std::optional<ProxyEntry> known_foreign_window(Hwnd hwnd) {
  {
    Proxies& table = proxies();
    std::lock_guard lock(table.mutex);
    auto found = table.by_handle.find(hwnd.value);
    if (found != table.by_handle.end()) return found->second;
  }
  // A handle this process has not met yet: the local model's own windows
  // carry this process's number, so only another's is asked about.
  return describe_foreign_window(hwnd);
}

}  // namespace

bool is_foreign_window(Hwnd hwnd) {
  return known_foreign_window(hwnd).has_value();
}

std::optional<ForeignWindow> foreign_window(Hwnd hwnd) {
  auto entry = known_foreign_window(hwnd);
  if (!entry) return std::nullopt;
  return ForeignWindow{entry->process_id, entry->thread_id, entry->class_name, entry->title};
}

std::optional<std::string> foreign_window_title(Hwnd hwnd) {
  if (!known_foreign_window(hwnd)) return std::nullopt;
  auto fresh = describe_foreign_window(hwnd);
  if (!fresh) return std::string();
  return fresh->title;
}

Win32Result<LResult> send_to_foreign_window(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                            LParam lparam, std::uint32_t flags,
                                            std::optional<std::uint32_t> timeout_ms) {
  auto known = known_foreign_window(hwnd);
  if (!known) return std::unexpected(Win32Error{error_code::invalid_window_handle});
  const ProxyEntry target = *known;
  if (!process_alive(target.process_id))
    return std::unexpected(Win32Error{error_code::invalid_window_handle});
  auto desktop = current_desktop();
  core::Json request{{"op", "send"},     {"hwnd", target.remote_hwnd}, {"message", message},
                     {"wparam", wparam}, {"lparam", lparam},           {"flags", flags}};
  request["timeout_ms"] = timeout_ms ? core::Json(*timeout_ms) : core::Json(nullptr);
  if (message == wm::copydata) {
    request["lparam"] = 0;
    request["wparam"] = 0;
    if (wparam != 0 && is_window(Hwnd{static_cast<std::uintptr_t>(wparam)})) {
      ProcessId owner = 0;
      const ThreadId thread =
          get_window_thread_process_id(Hwnd{static_cast<std::uintptr_t>(wparam)}, &owner);
      request["sender"] =
          core::Json{{"hwnd", wparam}, {"tid", thread}, {"process", self_description(*desktop)}};
    }
    const auto* copy = reinterpret_cast<const CopyDataStruct*>(lparam);
    if (copy == nullptr) {
      request["null_data"] = true;
    } else {
      request["data_kind"] = copy->data_kind;
      const auto* first = static_cast<const std::uint8_t*>(copy->bytes);
      request["bytes"] =
          first == nullptr
              ? std::string()
              : core::base64_encode(std::span<const std::uint8_t>(first, copy->byte_count));
    }
  }
  std::optional<int> limit;
  if (timeout_ms) limit = static_cast<int>(*timeout_ms) + send_slack_ms;
  auto answer = exchange(socket_of(target.process_id), request, limit);
  if (!answer) {
    // Unreachable, or no answer in time: as a send to a hung or gone window.
    return std::unexpected(
        Win32Error{timeout_ms ? error_code::timeout : error_code::invalid_window_handle});
  }
  if (auto failed = answer->find("error"); failed != answer->end()) {
    return std::unexpected(Win32Error{failed->get<std::uint32_t>()});
  }
  return answer->value("result", LResult{0});
}

bool learn_peer_process(ProcessId process_id) {
  auto desktop = current_desktop();
  if (desktop->process(process_id)) return true;
  const auto path = socket_of(process_id);
  if (!std::filesystem::exists(path) || !process_alive(process_id)) return false;
  auto answer = exchange(path, core::Json{{"op", "describe"}}, 2000);
  if (!answer || answer->value("pid", ProcessId{0}) != process_id) return false;
  learn_peer(*desktop, *answer);
  return true;
}

bool pass_foreground_right_to_peer(ProcessId process_id) {
  if (process_id == static_cast<ProcessId>(::getpid()) || !process_alive(process_id)) return false;
  std::error_code missing;
  if (!std::filesystem::exists(socket_of(process_id), missing)) return false;
  auto answer =
      exchange(socket_of(process_id), core::Json{{"op", "allow_foreground"}}, find_answer_limit_ms);
  return answer && answer->value("result", LResult{0}) == 1;
}

}  // namespace platform::standin
