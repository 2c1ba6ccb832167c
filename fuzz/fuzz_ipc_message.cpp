// The shell's IPC message parser: every message is a call or a malformed one,
// the same whether its payload is kept as text or built, and an answer to a
// parsed call is always writable JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "src/core/json.h"
#include "src/shell/ipc_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = shell::parse_incoming_call(text);
  // With the payload kept as text: the same call, its text read as the same payload.
  auto kept = shell::parse_incoming_call(text, [](std::string_view) { return true; });
  FUZZ_CHECK(call.has_value() == kept.has_value());
  if (!call) {
    FUZZ_CHECK(!call.error().reason.empty());
    FUZZ_CHECK(kept.error().reason == call.error().reason);
    return 0;
  }
  FUZZ_CHECK(kept->id == call->id && kept->command == call->command);
  FUZZ_CHECK(kept->repeated_keys == call->repeated_keys);
  if (kept->payload_text) {
    FUZZ_CHECK(core::parse_json(*kept->payload_text).value() ==
               std::get<core::Json>(call->payload));
  } else if (const core::Json* json = std::get_if<core::Json>(&call->payload)) {
    FUZZ_CHECK(std::get<core::Json>(kept->payload) == *json);
  } else {
    FUZZ_CHECK(std::get<shell::RawBytes>(kept->payload).bytes ==
               std::get<shell::RawBytes>(call->payload).bytes);
  }
  const std::string answer =
      shell::encode_answer(call->id, shell::Answer{true, core::Json(call->command)});
  FUZZ_CHECK(core::parse_json(answer).has_value());
  return 0;
}
