#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The little of WebSocket (RFC 6455) a loopback server of ours needs to take
// a page's messages: the handshake's answer key, the client's masked frames
// read, the server's unmasked frames written.
namespace platform::standin {

inline constexpr std::uint8_t websocket_continuation = 0x0;
inline constexpr std::uint8_t websocket_text = 0x1;
inline constexpr std::uint8_t websocket_binary = 0x2;
inline constexpr std::uint8_t websocket_close = 0x8;
inline constexpr std::uint8_t websocket_ping = 0x9;
inline constexpr std::uint8_t websocket_pong = 0xA;

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string websocket_accept_key(std::string_view client_key);

// One unmasked frame, the whole message.
std::string websocket_frame(std::uint8_t opcode, std::string_view payload);

struct WebSocketFrame {
  bool fin = false;
  std::uint8_t opcode = 0;
  std::string payload;  // unmasked
};

enum class WebSocketFrameRead : std::uint8_t { incomplete, complete, invalid };

// Takes the first frame a client sent off the front of pending. invalid: an
// unmasked frame, reserved bits, a control frame that is long or split, or a
// payload over max_payload (which a frame's length alone can tell).
// incomplete sets wanted to the bytes the whole frame takes once its head has
// come (else to 0), so a reader can take the rest straight into place.
WebSocketFrameRead take_websocket_frame(std::string& pending, std::size_t max_payload,
                                        WebSocketFrame& frame, std::size_t& wanted);

}  // namespace platform::standin
