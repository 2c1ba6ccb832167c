#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A second DevTools client of a browser started with --remote-debugging-port,
// over its WebSocket, as a developer's tool attaches beside the program. One
// thread; calls wait for their own answer and skip events.
namespace webview_test {

class DevtoolsPortClient {
 public:
  ~DevtoolsPortClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects to the browser whose profile (at any depth) holds DevToolsActivePort.
  bool connect(const std::filesystem::path& profile) {
    std::string port;
    std::string path;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(profile, error)) {
      if (entry.path().filename() != "DevToolsActivePort") continue;
      std::ifstream file(entry.path());
      std::getline(file, port);
      std::getline(file, path);
    }
    if (port.empty() || path.empty()) return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: "
                                "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!send_all(request)) return false;
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char byte = 0;
      if (::recv(fd_, &byte, 1, 0) != 1) return false;
      head += byte;
    }
    return head.starts_with("HTTP/1.1 101");
  }

  // The answer's result, or nothing on an error or a closed socket.
  std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params,
                                     const std::string& session = {}) {
    const int id = ++last_id_;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    if (!send_frame(message.dump())) return std::nullopt;
    for (;;) {
      auto text = receive_frame();
      if (!text) return std::nullopt;
      auto answer = nlohmann::json::parse(*text, nullptr, false);
      if (!answer.is_object() || answer.value("id", 0) != id) continue;
      if (!answer.contains("result")) return std::nullopt;
      return answer["result"];
    }
  }

 private:
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  bool receive_exactly(std::string& out, std::size_t count) {
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
      const auto read = ::recv(fd_, out.data() + got, count - got, 0);
      if (read <= 0) return false;
      got += static_cast<std::size_t>(read);
    }
    return true;
  }

  // A client's frame is masked; a zero mask keeps the payload as it is.
  bool send_frame(const std::string& text) {
    std::string frame(1, '\x81');
    const std::size_t size = text.size();
    if (size < 126) {
      frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(size >> 8);
      frame += static_cast<char>(size & 0xff);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xff);
    }
    frame.append(4, '\0');
    frame += text;
    return send_all(frame);
  }

  // One whole text message (the browser's frames are unmasked).
  std::optional<std::string> receive_frame() {
    std::string message;
    for (;;) {
      std::string head;
      if (!receive_exactly(head, 2)) return std::nullopt;
      const bool last = (head[0] & 0x80) != 0;
      std::uint64_t size = static_cast<unsigned char>(head[1]) & 0x7f;
      std::string extended;
      if (size == 126) {
        if (!receive_exactly(extended, 2)) return std::nullopt;
        size = 0;
      } else if (size == 127) {
        if (!receive_exactly(extended, 8)) return std::nullopt;
        size = 0;
      }
      for (const char byte : extended) size = (size << 8) | static_cast<unsigned char>(byte);
      std::string payload;
      if (!receive_exactly(payload, static_cast<std::size_t>(size))) return std::nullopt;
      message += payload;
      if (last) return message;
    }
  }

  int fd_ = -1;
  int last_id_ = 0;
};

}  // namespace webview_test
