#include "tests/webview_runtime_double/devtools_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <thread>

namespace webview_double {
namespace {

core::Result<SOCKET> open_loopback(std::uint16_t port) {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return core::fail("WSAStartup failed");
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET)
    return core::fail("socket failed: " + std::to_string(::WSAGetLastError()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = ::WSAGetLastError();
    ::closesocket(socket);
    return core::fail("connect to 127.0.0.1:" + std::to_string(port) +
                      " failed: " + std::to_string(error));
  }
  return socket;
}

bool send_all(SOCKET socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receive_exactly(SOCKET socket, std::string& buffer, std::size_t count) {
  char chunk[65536];
  while (buffer.size() < count) {
    const int got = ::recv(socket, chunk, static_cast<int>(sizeof(chunk)), 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Reads until the header's blank line; what follows stays in buffer.
core::Result<std::string> receive_head(SOCKET socket, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return head;
    }
    const int got = ::recv(socket, chunk, static_cast<int>(sizeof(chunk)), 0);
    if (got <= 0) return core::fail("the DevTools endpoint closed the connection");
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

core::Result<std::string> browser_socket_path(std::uint16_t port) {
  const SOCKET socket = TRY(open_loopback(port));
  const std::string request =
      "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: close\r\n\r\n";
  std::string buffer;
  if (!send_all(socket, request)) {
    ::closesocket(socket);
    return core::fail("send the version request failed");
  }
  auto head = receive_head(socket, buffer);
  // The endpoint keeps the connection open: the body is as long as it says.
  std::size_t length = 0;
  if (head) {
    std::string lowered = *head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = lowered.find("content-length:"); at != std::string::npos) {
      length = static_cast<std::size_t>(std::strtoul(lowered.c_str() + at + 15, nullptr, 10));
    }
    if (!receive_exactly(socket, buffer, length))
      head = core::fail("the version answer was cut short");
  }
  ::closesocket(socket);
  if (!head) return core::fail(head.error());
  auto version = core::parse_json(buffer);
  if (!version || !version->contains("webSocketDebuggerUrl")) {
    return core::fail("the DevTools endpoint gave no browser WebSocket address");
  }
  const std::string url = (*version)["webSocketDebuggerUrl"].get<std::string>();
  const auto path = url.find('/', url.find("://") + 3);
  if (path == std::string::npos) return core::fail("a WebSocket address without a path: " + url);
  return url.substr(path);
}

}  // namespace

struct DevtoolsSocket::State {
  SOCKET socket = INVALID_SOCKET;
  EventSink events;
  std::mutex mutex;  // guards the socket's writes, next_id and answers
  std::int64_t next_id = 1;
  std::unordered_map<std::int64_t, Answer> answers;
  std::thread reader;
  bool closed = false;

  bool write_frame(std::string_view payload) {
    std::string frame;
    frame += static_cast<char>(0x81);  // final text frame
    const std::size_t size = payload.size();
    if (size < 126) {
      frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>((size >> 8) & 0xFF);
      frame += static_cast<char>(size & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    // A client's frames are masked; the key need not be secret.
    const unsigned char mask[4] = {0x37, 0xA1, 0x5C, 0x0E};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    const std::size_t start = frame.size();
    frame.append(payload);
    for (std::size_t i = 0; i < size; ++i)
      frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
    return send_all(socket, frame);
  }

  void read_loop(std::string buffer) {
    std::string message;
    for (;;) {
      if (!receive_exactly(socket, buffer, 2)) break;
      const auto first = static_cast<unsigned char>(buffer[0]);
      const auto second = static_cast<unsigned char>(buffer[1]);
      std::size_t header = 2;
      std::uint64_t size = second & 0x7F;
      if (size == 126) {
        if (!receive_exactly(socket, buffer, 4)) break;
        size = (static_cast<std::uint64_t>(static_cast<unsigned char>(buffer[2])) << 8) |
               static_cast<unsigned char>(buffer[3]);
        header = 4;
      } else if (size == 127) {
        if (!receive_exactly(socket, buffer, 10)) break;
        size = 0;
        for (int i = 2; i < 10; ++i) size = (size << 8) | static_cast<unsigned char>(buffer[i]);
        header = 10;
      }
      if (!receive_exactly(socket, buffer, header + size)) break;
      std::string payload = buffer.substr(header, size);
      buffer.erase(0, header + size);
      const unsigned opcode = first & 0x0F;
      if (opcode == 8) break;
      if (opcode == 9) continue;  // the browser pings nobody
      if (opcode == 1 || opcode == 0) {
        message += payload;
        if ((first & 0x80) == 0) continue;
        dispatch(message);
        message.clear();
      }
    }
    std::unordered_map<std::int64_t, Answer> orphaned;
    {
      std::lock_guard lock(mutex);
      closed = true;
      orphaned.swap(answers);
    }
    for (auto& [id, answer] : orphaned) {
      if (answer) answer(core::fail("the browser's DevTools connection closed"));
    }
    if (events) events("", "Double.connectionClosed", core::Json::object());
  }

  void dispatch(const std::string& text) {
    auto parsed = core::parse_json(text);
    if (!parsed || !parsed->is_object()) return;
    const core::Json& message = *parsed;
    if (message.contains("id")) {
      Answer answer;
      {
        std::lock_guard lock(mutex);
        auto found = answers.find(message["id"].get<std::int64_t>());
        if (found == answers.end()) return;
        answer = std::move(found->second);
        answers.erase(found);
      }
      if (!answer) return;
      if (message.contains("error")) {
        answer(core::fail(message["error"].value("message", std::string("DevTools error"))));
      } else {
        answer(message.value("result", core::Json::object()));
      }
      return;
    }
    if (events && message.contains("method")) {
      events(message.value("sessionId", std::string()), message["method"].get<std::string>(),
             message.value("params", core::Json::object()));
    }
  }
};

core::Result<std::shared_ptr<DevtoolsSocket>> DevtoolsSocket::connect(std::uint16_t port,
                                                                      EventSink events) {
  const std::string path = TRY(browser_socket_path(port));
  const SOCKET socket = TRY(open_loopback(port));
  const std::string upgrade = "GET " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dmVscXVpc3QtZG91YmxlIQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
  std::string buffer;
  if (!send_all(socket, upgrade)) {
    ::closesocket(socket);
    return core::fail("send the WebSocket upgrade failed");
  }
  auto head = receive_head(socket, buffer);
  if (!head || head->find(" 101 ") == std::string::npos) {
    ::closesocket(socket);
    return core::fail("the browser refused the WebSocket upgrade");
  }
  std::shared_ptr<DevtoolsSocket> made(new DevtoolsSocket());
  made->state_ = std::make_shared<State>();
  made->state_->socket = socket;
  made->state_->events = std::move(events);
  made->state_->reader = std::thread([state = made->state_, buffer = std::move(buffer)]() mutable {
    state->read_loop(std::move(buffer));
  });
  return made;
}

DevtoolsSocket::~DevtoolsSocket() {
  if (!state_) return;
  ::shutdown(state_->socket, SD_BOTH);
  ::closesocket(state_->socket);
  if (state_->reader.joinable()) {
    if (state_->reader.get_id() == std::this_thread::get_id()) {
      state_->reader.detach();
    } else {
      state_->reader.join();
    }
  }
}

void DevtoolsSocket::send(const std::string& method, core::Json params, const std::string& session,
                          Answer answer) {
  core::Json message = core::Json::object();
  bool written = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      const std::int64_t id = state_->next_id++;
      message["id"] = id;
      message["method"] = method;
      message["params"] = std::move(params);
      if (!session.empty()) message["sessionId"] = session;
      state_->answers.emplace(id, answer);
      written = state_->write_frame(core::write_json(message));
      if (!written) state_->answers.erase(id);
    }
  }
  if (!written && answer) answer(core::fail("the browser's DevTools connection is closed"));
}

}  // namespace webview_double
