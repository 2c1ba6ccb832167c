#include "src/platform/standin/websocket_frames.h"

#include <openssl/sha.h>

#include <array>
#include <cstring>

#include "src/platform/standin/cdp_base64.h"

namespace platform::standin {

namespace {

constexpr std::string_view handshake_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

std::string websocket_accept_key(std::string_view client_key) {
  const std::string keyed = std::string(client_key) + std::string(handshake_guid);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  ::SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest.data());
  return base64_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string websocket_frame(std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t length = payload.size();
  if (length < 126) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

WebSocketFrameRead take_websocket_frame(std::string& pending, std::size_t max_payload,
                                        WebSocketFrame& frame, std::size_t& wanted) {
  wanted = 0;
  if (pending.size() < 2) return WebSocketFrameRead::incomplete;
  const auto byte = [&pending](std::size_t at) { return static_cast<std::uint8_t>(pending[at]); };
  const bool fin = (byte(0) & 0x80) != 0;
  const std::uint8_t opcode = byte(0) & 0x0F;
  if ((byte(0) & 0x70) != 0 || (byte(1) & 0x80) == 0) return WebSocketFrameRead::invalid;
  std::uint64_t length = byte(1) & 0x7F;
  std::size_t at = 2;
  if (length == 126) {
    if (pending.size() < 4) return WebSocketFrameRead::incomplete;
    length = (std::uint64_t{byte(2)} << 8) | byte(3);
    at = 4;
  } else if (length == 127) {
    if (pending.size() < 10) return WebSocketFrameRead::incomplete;
    length = 0;
    for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
    at = 10;
  }
  const bool control = (opcode & 0x8) != 0;
  if (control && (!fin || length > 125)) return WebSocketFrameRead::invalid;
  if (length > max_payload) return WebSocketFrameRead::invalid;
  if (pending.size() < at + 4 + length) {
    wanted = at + 4 + static_cast<std::size_t>(length);
    return WebSocketFrameRead::incomplete;
  }
  std::array<char, 8> mask{};
  for (std::size_t i = 0; i < 8; ++i) mask[i] = pending[at + (i & 3)];
  at += 4;
  frame.fin = fin;
  frame.opcode = opcode;
  const auto size = static_cast<std::size_t>(length);
  if (at + size == pending.size()) {
    // The frame is all there is (a large message's common case): it is
    // unmasked in place and kept, not copied.
    pending.erase(0, at);
    frame.payload = std::move(pending);
    pending.clear();
  } else {
    frame.payload.assign(pending, at, size);
    pending.erase(0, at + size);
  }
  char* data = frame.payload.data();
  std::uint64_t word_mask;
  std::memcpy(&word_mask, mask.data(), 8);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    word ^= word_mask;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ mask[i & 7]);
  return WebSocketFrameRead::complete;
}

}  // namespace platform::standin
