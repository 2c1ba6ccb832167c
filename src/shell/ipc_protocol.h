#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/shell/invoke.h"
#include "src/shell/responder.h"

// The text messages between the page script and the shell.
//
// Page to shell, one call:
//   {"id": <unsigned>, "cmd": <text>, "payload": <object>, "headers": {<name>: <text>}}
//   with "bytes": <base64 text> instead of "payload" for a binary body.
// Shell to page:
//   {"kind":"answer","id":<unsigned>,"ok":<bool>,"value":<json>}
//   {"kind":"answer","id":<unsigned>,"ok":true,"bytes":<base64 text>} for a bytes answer
//   (or "bytesBeside":true, the bytes beside the text where the port carries them)
//   {"kind":"event","event":<text>,"ids":[<listener id>...],"payload":<json>}
//   {"kind":"channel","id":<channel id>,"index":<n>,"message":<json>}
namespace shell {

struct IncomingCall {
  std::uint64_t id = 0;
  std::string command;
  InvokeBody payload{std::in_place_index<0>, core::Json::value_t::object};  // as in Invoke
  RequestHeaders headers;
  // Keys the page gave twice in one object of the payload; the payload keeps the last.
  std::vector<core::JsonRepeatedKey> repeated_keys;
  // The payload object's JSON text, checked by the reader's rules, when the
  // command reads it from text: `payload` then stays empty.
  std::optional<std::string> payload_text;
};

// A message that is not a call. `id` is set when the message carried a usable
// one, so the page can be told; otherwise the message is dropped.
struct MalformedCall {
  std::optional<std::uint64_t> id;
  std::string reason;
  // What may be logged: the reason without any of the message's own text.
  std::string loggable_reason;
};

core::Result<IncomingCall, MalformedCall> parse_incoming_call(
    std::string_view text, KeepsPayloadText keeps_text = nullptr);
// A call whose body came as bytes beside its text (the port's bytes road):
// the text is the call without "payload" or "bytes".
core::Result<IncomingCall, MalformedCall> parse_incoming_call_with_bytes(std::string_view text,
                                                                         std::string_view bytes);

// The id of a text that starts as a call does ({"id":<unsigned>, ...), whatever
// follows; none when it does not start so.
std::optional<std::uint64_t> leading_call_id(std::string_view text);

std::string encode_answer(std::uint64_t id, const Answer& answer);
// The text of a bytes answer whose bytes go beside it:
//   {"kind":"answer","id":<unsigned>,"ok":true,"bytesBeside":true}
std::string encode_bytes_answer_head(std::uint64_t id);
// payload_json is the payload already written as JSON, so one event written
// once goes to many pages.
std::string encode_event(std::string_view event, const std::vector<std::uint64_t>& listener_ids,
                         std::string_view payload_json);
std::string encode_channel_message(std::uint32_t channel_id, std::uint64_t index,
                                   const core::Json& message);

}  // namespace shell
