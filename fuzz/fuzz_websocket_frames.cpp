// The frame reader of the stand-in's loopback sockets: the bytes a local
// client sends after a handshake, taken frame after frame. What is taken keeps
// to what was sent: an unmasked or oversized frame is refused before its
// payload is kept, each frame's payload is what its mask gives back, the
// bytes left shrink with each frame, and a reader's want never falls short of
// what it already holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "src/platform/standin/websocket_frames.h"

namespace {

constexpr std::size_t max_payload = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pending(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t before = pending.size();
    platform::standin::WebSocketFrame frame;
    std::size_t wanted = 0;
    const auto read = platform::standin::take_websocket_frame(pending, max_payload, frame, wanted);
    if (read == platform::standin::WebSocketFrameRead::invalid) break;
    if (read == platform::standin::WebSocketFrameRead::incomplete) {
      FUZZ_CHECK(pending.size() == before);
      FUZZ_CHECK(wanted == 0 || wanted > before);
      FUZZ_CHECK(wanted <= max_payload + 14);
      break;
    }
    FUZZ_CHECK(frame.payload.size() <= max_payload);
    FUZZ_CHECK(frame.opcode < 16);
    FUZZ_CHECK(pending.size() + frame.payload.size() + 6 <= before);
    // A server frame of the same payload reads back to it once masked.
    std::string masked = platform::standin::websocket_frame(frame.opcode, frame.payload);
    masked[1] = static_cast<char>(masked[1] | 0x80);
    const std::size_t head = masked.size() - frame.payload.size();
    masked.insert(head, std::string(4, '\0'));
    platform::standin::WebSocketFrame again;
    std::size_t again_wanted = 0;
    if (platform::standin::take_websocket_frame(masked, max_payload, again, again_wanted) ==
        platform::standin::WebSocketFrameRead::complete) {
      FUZZ_CHECK(again.payload == frame.payload);
      FUZZ_CHECK(masked.empty());
    }
  }
  return 0;
}
