#include "src/platform/standin/cdp_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "src/core/hex.h"
#include "src/core/json_text.h"
#include "src/core/utf.h"
#include "src/platform/environment.h"

namespace platform::standin {

namespace {

using Clock = std::chrono::steady_clock;

// How often the reader looks for commands past their time-out.
constexpr std::chrono::milliseconds expiry_sweep_interval_ms{50};
constexpr std::size_t cdp_read_chunk_bytes = 256 * 1024;

struct Pending {
  std::string method;
  Clock::time_point deadline;
  std::chrono::milliseconds timeout;
  CdpConnection::Completion done;
};

// A reader for the page's calls, Runtime.bindingCalled: its payload string
// is unescaped once, straight into the text handed on, without building a
// value tree of the whole message. Anything it does not expect makes it give
// up, and the message takes the general path; an answer or another event is
// given up at its first member.
class BindingCallScanner {
 public:
  // With `keep_lone_surrogates`, an escape of a surrogate without its partner
  // becomes that code unit's own three bytes: no valid UTF-8, so the shell's
  // reader refuses the call and answers it by its id.
  explicit BindingCallScanner(std::string_view text, bool keep_lone_surrogates = false)
      : text_(text), keep_lone_surrogates_(keep_lone_surrogates) {}

  struct Call {
    std::string name;
    std::string payload;
    std::int64_t context_id = 0;
    bool has_context_id = false;
    std::string session_id;
  };

  std::optional<Call> scan() {
    Call call;
    bool is_binding = false;
    bool has_params = false;
    if (!take('{')) return std::nullopt;
    if (take('}')) return std::nullopt;
    do {
      std::string key;
      if (!string_into(key) || !take(':')) return std::nullopt;
      if (key == "method") {
        std::string method;
        if (!string_into(method)) return std::nullopt;
        is_binding = method == "Runtime.bindingCalled";
        if (!is_binding) return std::nullopt;
      } else if (key == "sessionId") {
        if (!string_into(call.session_id)) return std::nullopt;
      } else if (key == "params") {
        if (!params_into(call)) return std::nullopt;
        has_params = true;
      } else {
        return std::nullopt;  // "id", "error", "result": not an event
      }
    } while (take(','));
    if (!take('}')) return std::nullopt;
    skip_space();
    if (at_ != text_.size() || !is_binding || !has_params) return std::nullopt;
    return call;
  }

 private:
  bool params_into(Call& call) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string key;
      if (!string_into(key) || !take(':')) return false;
      if (key == "name") {
        if (!string_into(call.name)) return false;
      } else if (key == "payload") {
        if (!string_into(call.payload)) return false;
      } else if (key == "executionContextId") {
        if (!integer_into(call.context_id)) return false;
        call.has_context_id = true;
      } else {
        return false;
      }
    } while (take(','));
    return take('}');
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool integer_into(std::int64_t& out) {
    skip_space();
    const char* begin = text_.data() + at_;
    const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), out);
    if (error != std::errc() || end == begin) return false;
    at_ += static_cast<std::size_t>(end - begin);
    // A fraction or an exponent: not the integer the browser writes.
    return at_ >= text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
  }

  bool code_unit(std::uint32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = core::hex_digit_value(text_[at_++]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Runs without escapes are copied whole. Control characters and unpaired
  // surrogates are left to the general reader, which refuses them.
  bool string_into(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    for (;;) {
      std::size_t run = at_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
             static_cast<unsigned char>(text_[run]) >= 0x20) {
        ++run;
      }
      out.append(text_.data() + at_, run - at_);
      at_ = run;
      if (at_ >= text_.size()) return false;
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') return false;
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!code_unit(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (!keep_lone_surrogates_) return false;
            append_lone_surrogate(out, unit);
            break;
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            const bool paired = at_ + 6 <= text_.size() && text_[at_] == '\\' &&
                                text_[at_ + 1] == 'u' && core::hex_digit_value(text_[at_ + 2]) >= 0;
            if (paired) {
              const std::size_t before = at_;
              at_ += 2;
              if (code_unit(low) && low >= 0xDC00 && low <= 0xDFFF) {
                core::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                break;
              }
              at_ = before;
            }
            if (!keep_lone_surrogates_) return false;
            append_lone_surrogate(out, unit);
            break;
          }
          core::append_utf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
  }

  static void append_lone_surrogate(std::string& out, std::uint32_t unit) {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }

  std::string_view text_;
  const bool keep_lone_surrogates_;
  std::size_t at_ = 0;
};

}  // namespace

struct CdpConnection::State {
  int fd = -1;
  // Written when a call is made with nothing pending: the reader sleeps without
  // a timer while no answer is owed, and must start counting the new deadline.
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  EventHandler on_event;
  ClosedHandler on_closed;
  std::thread reader;

  std::mutex write_mutex;  // one message on the socket at a time

  std::mutex mutex;
  // Guarded by mutex.
  std::map<std::int64_t, Pending> pending;
  std::int64_t next_id = 1;
  bool is_closed = false;
  bool shut = false;

  ~State() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void read_loop();
  int poll_timeout_ms();
  void dispatch(std::string_view message);
  void expire(Clock::time_point now);
  void fail_all();
  bool send_text(const std::string& text);
};

namespace {

std::string closed_text(std::string_view method) {
  return "webview browser connection closed before " + std::string(method) + " was answered";
}

}  // namespace

bool CdpConnection::State::send_text(const std::string& text) {
  std::lock_guard lock(write_mutex);
  const char* data = text.c_str();
  std::size_t left = text.size() + 1;  // with the terminating NUL
  while (left > 0) {
    const ssize_t written = ::send(fd, data, left, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

namespace {

// The id of a command's answer when the message starts as the browser writes
// answers ({"id":N,...}); none for anything else.
std::optional<std::int64_t> leading_answer_id(std::string_view message) {
  constexpr std::string_view prefix = "{\"id\":";
  if (!message.starts_with(prefix)) return std::nullopt;
  std::int64_t id = 0;
  const char* begin = message.data() + prefix.size();
  const char* end = message.data() + message.size();
  const auto [after, error] = std::from_chars(begin, end, id);
  if (error != std::errc() || after == begin || after == end || *after != ',') return std::nullopt;
  return id;
}

// Writes {"id":N,"method":M[,"sessionId":S],"params":P}.
std::string command_text(std::int64_t id, std::string_view method, std::string_view params_json,
                         std::string_view session_id) {
  // Method names and session ids are the browser's own ASCII words.
  std::string message;
  message.reserve(params_json.size() + method.size() + session_id.size() + 64);
  message += "{\"id\":";
  core::append_json_integer(message, id);
  message += ",\"method\":";
  core::append_json_utf8_string(message, method);
  if (!session_id.empty()) {
    message += ",\"sessionId\":";
    core::append_json_utf8_string(message, session_id);
  }
  message += ",\"params\":";
  message += params_json;
  message += '}';
  return message;
}

}  // namespace

void CdpConnection::State::dispatch(std::string_view message) {
  // An answer nobody waits for (sent unanswered, or past its time-out) is
  // dropped before it is parsed.
  if (auto id = leading_answer_id(message)) {
    std::lock_guard lock(mutex);
    if (!pending.contains(*id)) return;
  }
  // A page call's payload is taken out as text, once: a large one can be
  // megabytes, and a small one is on the road of every call.
  if (auto binding = BindingCallScanner(message).scan()) {
    nlohmann::json params = nlohmann::json::object();
    params["name"] = std::move(binding->name);
    params["payload"] = std::move(binding->payload);
    if (binding->has_context_id) params["executionContextId"] = binding->context_id;
    on_event("Runtime.bindingCalled", params, binding->session_id);
    return;
  }
  nlohmann::json value = nlohmann::json::parse(message, nullptr, false);
  if (!value.is_object()) {
    // The browser escapes a lone surrogate a page posted, which the strict
    // reader refuses: the call goes on with it kept, to be refused by its id.
    if (auto binding = BindingCallScanner(message, true).scan()) {
      nlohmann::json params = nlohmann::json::object();
      params["name"] = std::move(binding->name);
      params["payload"] = std::move(binding->payload);
      if (binding->has_context_id) params["executionContextId"] = binding->context_id;
      on_event("Runtime.bindingCalled", params, binding->session_id);
    }
    return;  // anything else the browser never sends; nothing to answer
  }
  if (auto id = value.find("id"); id != value.end() && id->is_number_integer()) {
    std::optional<Pending> entry;
    {
      std::lock_guard lock(mutex);
      auto found = pending.find(id->get<std::int64_t>());
      if (found == pending.end()) return;  // answered after its time-out
      entry = std::move(found->second);
      pending.erase(found);
    }
    if (auto error = value.find("error"); error != value.end()) {
      std::string text =
          error->is_object() ? error->value("message", std::string("error")) : std::string("error");
      entry->done(core::fail(entry->method + " failed: " + text));
    } else {
      auto result = value.find("result");
      entry->done(result != value.end() ? std::move(*result) : nlohmann::json::object());
    }
    return;
  }
  auto method = value.find("method");
  if (method == value.end() || !method->is_string()) return;
  static const nlohmann::json no_params = nlohmann::json::object();
  auto params = value.find("params");
  std::string session;
  if (auto found = value.find("sessionId"); found != value.end() && found->is_string())
    session = found->get<std::string>();
  on_event(method->get_ref<const std::string&>(), params != value.end() ? *params : no_params,
           session);
}

// Until the earliest deadline of a pending call; no timer when none is owed.
// Without the wake descriptor the sweep keeps its fixed interval.
int CdpConnection::State::poll_timeout_ms() {
  if (wake_fd < 0) return static_cast<int>(expiry_sweep_interval_ms.count());
  std::lock_guard lock(mutex);
  if (pending.empty()) return -1;
  Clock::time_point earliest = Clock::time_point::max();
  for (const auto& [id, entry] : pending) earliest = std::min(earliest, entry.deadline);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, expiry_sweep_interval_ms.count()));
}

void CdpConnection::State::expire(Clock::time_point now) {
  std::vector<Pending> overdue;
  {
    std::lock_guard lock(mutex);
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.deadline <= now) {
        overdue.push_back(std::move(it->second));
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& entry : overdue) {
    entry.done(core::fail(entry.method + " timed out after " +
                          std::to_string(entry.timeout.count()) + " ms"));
  }
}

void CdpConnection::State::fail_all() {
  std::map<std::int64_t, Pending> failed;
  {
    std::lock_guard lock(mutex);
    is_closed = true;
    failed.swap(pending);
  }
  for (auto& [id, entry] : failed) entry.done(core::fail(closed_text(entry.method)));
}

void CdpConnection::State::read_loop() {
  set_current_thread_name("vq-cdp-reader");
  std::string buffer;
  std::vector<char> chunk(cdp_read_chunk_bytes);
  for (;;) {
    pollfd descriptors[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(descriptors, wake_fd >= 0 ? 2 : 1, poll_timeout_ms());
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (descriptors[1].revents & POLLIN) != 0) {
      std::uint64_t drained = 0;
      (void)::read(wake_fd, &drained, sizeof drained);
    }
    if (ready > 0 && descriptors[0].revents != 0) {
      const ssize_t count = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) break;  // the browser's end closed: it has gone
      std::size_t scanned = buffer.size();
      buffer.append(chunk.data(), static_cast<std::size_t>(count));
      std::size_t start = 0;
      for (std::size_t end = buffer.find('\0', scanned); end != std::string::npos;
           end = buffer.find('\0', start)) {
        dispatch(std::string_view(buffer).substr(start, end - start));
        start = end + 1;
      }
      buffer.erase(0, start);
    }
    expire(Clock::now());
  }
  fail_all();
  if (on_closed) on_closed();
}

CdpConnection::CdpConnection(int fd, EventHandler on_event, ClosedHandler on_closed)
    : state_(std::make_shared<State>()) {
  state_->fd = fd;
  state_->on_event = std::move(on_event);
  state_->on_closed = std::move(on_closed);
  state_->reader = std::thread([state = state_] { state->read_loop(); });
}

CdpConnection::~CdpConnection() {
  shut_down();
}

void CdpConnection::call_async(std::string_view method, nlohmann::json params,
                               std::string_view session_id, std::chrono::milliseconds timeout,
                               Completion done) {
  call_async_text(method, params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  session_id, timeout, std::move(done));
}

void CdpConnection::call_async_text(std::string_view method, std::string_view params_json,
                                    std::string_view session_id, std::chrono::milliseconds timeout,
                                    Completion done) {
  std::int64_t id = 0;
  bool first_pending = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_closed) {
      id = state_->next_id++;
      first_pending = state_->pending.empty();
      state_->pending.emplace(
          id, Pending{std::string(method), Clock::now() + timeout, timeout, std::move(done)});
    }
  }
  if (first_pending && state_->wake_fd >= 0) {
    const std::uint64_t one = 1;
    (void)::write(state_->wake_fd, &one, sizeof one);
  }
  if (id == 0) {
    done(core::fail(closed_text(method)));
    return;
  }
  if (state_->send_text(command_text(id, method, params_json, session_id))) return;
  // The write failed: the browser has gone; the reader will see it too.
  std::optional<Pending> entry;
  {
    std::lock_guard lock(state_->mutex);
    if (auto found = state_->pending.find(id); found != state_->pending.end()) {
      entry = std::move(found->second);
      state_->pending.erase(found);
    }
  }
  if (entry) entry->done(core::fail(closed_text(method)));
}

bool CdpConnection::send_unanswered(std::string_view method, std::string_view params_json,
                                    std::string_view session_id) {
  std::int64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->is_closed) return false;
    id = state_->next_id++;
  }
  return state_->send_text(command_text(id, method, params_json, session_id));
}

core::Result<nlohmann::json> CdpConnection::call(std::string_view method, nlohmann::json params,
                                                 std::string_view session_id,
                                                 std::chrono::milliseconds timeout) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<core::Result<nlohmann::json>> result;
  };
  auto waiter = std::make_shared<Waiter>();
  call_async(method, std::move(params), session_id, timeout,
             [waiter](core::Result<nlohmann::json> result) {
               {
                 std::lock_guard lock(waiter->mutex);
                 waiter->result = std::move(result);
               }
               waiter->done.notify_all();
             });
  std::unique_lock lock(waiter->mutex);
  // The reader fails the command at its deadline; the margin only guards
  // against a reader that is itself stuck.
  if (!waiter->done.wait_for(lock, timeout + std::chrono::seconds(2),
                             [&] { return waiter->result.has_value(); })) {
    return core::fail(std::string(method) + " timed out after " + std::to_string(timeout.count()) +
                      " ms");
  }
  return std::move(*waiter->result);
}

core::Status CdpConnection::call_all(std::vector<Command> commands, std::string_view session_id,
                                     std::chrono::milliseconds timeout) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;
    std::optional<std::string> first_error;
  };
  auto waiter = std::make_shared<Waiter>();
  waiter->left = commands.size();
  for (auto& command : commands) {
    call_async(command.method, std::move(command.params), session_id, timeout,
               [waiter](core::Result<nlohmann::json> result) {
                 {
                   std::lock_guard lock(waiter->mutex);
                   if (!result && !waiter->first_error) waiter->first_error = result.error();
                   --waiter->left;
                 }
                 waiter->done.notify_all();
               });
  }
  std::unique_lock lock(waiter->mutex);
  if (!waiter->done.wait_for(lock, timeout + std::chrono::seconds(2),
                             [&] { return waiter->left == 0; })) {
    return core::fail("browser commands timed out after " + std::to_string(timeout.count()) +
                      " ms");
  }
  if (waiter->first_error) return core::fail(*waiter->first_error);
  return {};
}

bool CdpConnection::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->is_closed;
}

void CdpConnection::interrupt() {
  std::lock_guard lock(state_->mutex);
  if (!state_->shut) ::shutdown(state_->fd, SHUT_RDWR);
}

void CdpConnection::shut_down() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->shut) return;
    state_->shut = true;
  }
  ::shutdown(state_->fd, SHUT_RDWR);
  if (state_->reader.joinable()) state_->reader.join();
  ::close(state_->fd);
  state_->fd = -1;
}

}  // namespace platform::standin
