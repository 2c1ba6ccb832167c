#include "src/shell/ipc_protocol.h"

#include <algorithm>
#include <charconv>

#include "src/core/base64.h"
#include "src/core/json_reader.h"
#include "src/shell/ipc_limits.h"

namespace shell {
namespace {

bool is_json_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Reads the fixed opening of a call's text without a parser.
struct OpeningReader {
  std::string_view text;
  std::size_t at = 0;

  void skip_whitespace() {
    while (at < text.size() && is_json_whitespace(text[at])) ++at;
  }
  bool take(std::string_view expected) {
    skip_whitespace();
    if (!text.substr(at).starts_with(expected)) return false;
    at += expected.size();
    return true;
  }
  void skip_digits() {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
};

}  // namespace

std::optional<std::uint64_t> leading_call_id(std::string_view text) {
  OpeningReader reader{text};
  if (!reader.take("{") || !reader.take("\"id\"") || !reader.take(":")) return std::nullopt;
  reader.skip_whitespace();
  const std::size_t digits_begin = reader.at;
  reader.skip_digits();
  const std::size_t at = reader.at;
  if (at == digits_begin || (text[digits_begin] == '0' && at - digits_begin > 1))
    return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data() + digits_begin, text.data() + at, id);
  if (error != std::errc() || end != text.data() + at) return std::nullopt;
  // A fraction or an exponent would make it another number.
  reader.skip_whitespace();
  if (reader.at >= text.size() || (text[reader.at] != ',' && text[reader.at] != '}'))
    return std::nullopt;
  return id;
}

namespace {

// Whether the text holds a surrogate code unit written as its own three
// bytes (how a page's lone surrogate reaches native code).
bool holds_encoded_surrogate(std::string_view text) {
  for (std::size_t at = text.find('\xED'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('\xED', at + 1)) {
    if (static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  }
  return false;
}

// Where the payload's value starts in a call written as the page writes it,
// {"id":<n>,"cmd":"<name>","payload":..., with the command's name; none when
// the text does not start so (a name with escapes included).
struct LeadingPayload {
  std::string_view command;
  std::size_t at = 0;
};
std::optional<LeadingPayload> leading_payload(std::string_view text) {
  OpeningReader reader{text};
  if (!reader.take("{") || !reader.take("\"id\"") || !reader.take(":")) return std::nullopt;
  reader.skip_whitespace();
  reader.skip_digits();
  if (!reader.take(",") || !reader.take("\"cmd\"") || !reader.take(":") || !reader.take("\""))
    return std::nullopt;
  std::size_t& at = reader.at;
  const std::size_t name_begin = at;
  while (at < text.size() && text[at] != '"' && text[at] != '\\' &&
         static_cast<unsigned char>(text[at]) >= 0x20)
    ++at;
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  const std::string_view command = text.substr(name_begin, at - name_begin);
  ++at;
  if (!reader.take(",") || !reader.take("\"payload\"") || !reader.take(":")) return std::nullopt;
  reader.skip_whitespace();
  return LeadingPayload{command, reader.at};
}

// The end of the JSON value that starts at `at`, in a text the reader has
// accepted.
std::size_t checked_value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; text[at] != '"'; ++at) {
        if (text[at] == '\\') ++at;
      }
      if (depth == 0) return at + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && (c == ',' || is_json_whitespace(c))) {
      return at;
    }
  }
  return at;
}

// The repeated keys inside the payload, by their pointers from its root.
void take_payload_keys(std::vector<core::JsonRepeatedKey>& repeated,
                       std::vector<core::JsonRepeatedKey>& payload_keys) {
  constexpr std::string_view payload_pointer = "/payload";
  for (core::JsonRepeatedKey& key : repeated) {
    const std::string_view at = key.object_pointer;
    if (!at.starts_with(payload_pointer)) continue;
    if (at.size() > payload_pointer.size() && at[payload_pointer.size()] != '/') continue;
    key.object_pointer.erase(0, payload_pointer.size());
    payload_keys.push_back(std::move(key));
  }
}

}  // namespace

core::Result<IncomingCall, MalformedCall> parse_incoming_call(std::string_view text,
                                                              KeepsPayloadText keeps_text) {
  if (text.size() > max_ipc_message_bytes) {
    const std::string reason = "invalid IPC message: " + std::to_string(text.size()) +
                               " bytes is over the limit of " +
                               std::to_string(max_ipc_message_bytes) + " bytes";
    return core::fail(MalformedCall{leading_call_id(text), reason, reason});
  }
  std::vector<core::JsonRepeatedKey> repeated;
  core::JsonReadOptions options{.repeated_keys = &repeated};
  std::optional<LeadingPayload> kept;
  if (keeps_text != nullptr) {
    kept = leading_payload(text);
    if (kept && keeps_text(kept->command)) {
      options.unbuilt_at = kept->at;
    } else {
      kept.reset();
    }
  }
  auto parsed = core::read_json(text, options);
  // A command or payload given twice: the last counts, and it may not be the
  // one left unbuilt.
  if (parsed && kept && std::ranges::any_of(repeated, [](const core::JsonRepeatedKey& key) {
        return key.object_pointer.empty() && (key.key == "cmd" || key.key == "payload");
      })) {
    kept.reset();
    repeated.clear();
    parsed = core::read_json(text, core::JsonReadOptions{.repeated_keys = &repeated});
  }
  if (!parsed) {
    // The page writes the id first, so even a message the reader refuses
    // (an unpaired surrogate, nesting too deep, cut short) can be answered.
    // The reader names a surrogate escape without its partner by where it
    // stopped; the page is told what it sent.
    core::JsonError error = parsed.error();
    const bool escaped_surrogate = error.message == "unexpected end of hex escape" ||
                                   error.message == "lone leading surrogate in hex escape";
    const bool raw_surrogate =
        error.message == "invalid unicode code point" && holds_encoded_surrogate(text);
    if (escaped_surrogate || raw_surrogate) error.message = "text holds an unpaired surrogate";
    return core::fail(MalformedCall{leading_call_id(text),
                                    "invalid IPC message: not JSON: " + error.text(),
                                    "not JSON at line " + std::to_string(parsed.error().line) +
                                        " column " + std::to_string(parsed.error().column)});
  }
  core::Json& message = *parsed;
  if (!message.is_object())
    return core::fail(MalformedCall{std::nullopt, "not a JSON object", "not a JSON object"});

  auto id_member = message.find("id");
  if (id_member == message.end())
    return core::fail(MalformedCall{std::nullopt, "missing id", "missing id"});
  if (!id_member->is_number_unsigned()) {
    return core::fail(MalformedCall{std::nullopt, "id is not an unsigned integer",
                                    "id is not an unsigned integer"});
  }
  IncomingCall call;
  call.id = id_member->get<std::uint64_t>();
  auto malformed = [&](std::string reason) {
    std::string described = "invalid IPC message: " + std::move(reason);
    return core::fail(MalformedCall{call.id, described, described});
  };

  auto cmd = message.find("cmd");
  if (cmd == message.end()) return malformed("missing cmd");
  if (!cmd->is_string()) return malformed("cmd is not a string");
  call.command = cmd->get<std::string>();

  auto payload = message.find("payload");
  auto bytes = message.find("bytes");
  if (payload != message.end() && bytes != message.end()) {
    return malformed("both payload and bytes given");
  }
  if (bytes != message.end()) {
    if (!bytes->is_string()) return malformed("bytes is not a base64 string");
    auto decoded = core::base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return malformed("bytes: " + decoded.error());
    call.payload = RawBytes{std::string(decoded->begin(), decoded->end())};
  } else if (kept && text[kept->at] != 'n') {
    // Left unbuilt: its text, which the reader checked.
    if (text[kept->at] != '{') return malformed("payload is not an object");
    call.payload_text =
        std::string(text.substr(kept->at, checked_value_end(text, kept->at) - kept->at));
    take_payload_keys(repeated, call.repeated_keys);
  } else if (payload != message.end() && !payload->is_null()) {
    if (!payload->is_object()) return malformed("payload is not an object");
    call.payload = std::move(*payload);
    take_payload_keys(repeated, call.repeated_keys);
  }

  auto headers = message.find("headers");
  if (headers != message.end() && !headers->is_null()) {
    if (!headers->is_object()) return malformed("headers is not an object");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return malformed("a header is not a string");
      call.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return call;
}

core::Result<IncomingCall, MalformedCall> parse_incoming_call_with_bytes(std::string_view text,
                                                                         std::string_view bytes) {
  if (bytes.size() > max_ipc_message_bytes) {
    const std::string reason = "invalid IPC message: " + std::to_string(bytes.size()) +
                               " bytes is over the limit of " +
                               std::to_string(max_ipc_message_bytes) + " bytes";
    return core::fail(MalformedCall{leading_call_id(text), reason, reason});
  }
  IncomingCall call = TRY(parse_incoming_call(text));
  if (!std::holds_alternative<core::Json>(call.payload) ||
      !std::get<core::Json>(call.payload).empty()) {
    const std::string reason = "invalid IPC message: both payload and bytes given";
    return core::fail(MalformedCall{call.id, reason, reason});
  }
  call.payload = RawBytes{std::string(bytes)};
  return call;
}

std::string message_over_limit_text(std::size_t size) {
  return "the message of " + std::to_string(size) + " bytes is over the limit of " +
         std::to_string(max_ipc_message_bytes) + " bytes";
}

std::string answer_over_limit_text(std::size_t size) {
  return "the answer of " + std::to_string(size) + " bytes is over the limit of " +
         std::to_string(max_ipc_message_bytes) + " bytes";
}

// Written by hand around the value so a large value is not copied first.
std::string encode_answer(std::uint64_t id, const Answer& answer) {
  constexpr std::string_view head = "{\"kind\":\"answer\",\"id\":";
  std::string text;
  if (answer.raw_bytes) {
    text.reserve(head.size() + 40 + (answer.raw_bytes->size() + 2) / 3 * 4);
    text.append(head).append(std::to_string(id)).append(",\"ok\":true,\"bytes\":\"");
    text.append(core::base64_encode(std::string_view(*answer.raw_bytes))).append("\"}");
    return text;
  }
  if (answer.value_json) {
    text.reserve(head.size() + 40 + answer.value_json->size());
    text.append(head)
        .append(std::to_string(id))
        .append(answer.ok ? ",\"ok\":true" : ",\"ok\":false");
    text.append(",\"value\":").append(*answer.value_json).push_back('}');
    return text;
  }
  return std::string(head) + std::to_string(id) + ",\"ok\":" + (answer.ok ? "true" : "false") +
         ",\"value\":" + core::write_json(answer.value) + "}";
}

std::string encode_bytes_answer_head(std::uint64_t id) {
  return "{\"kind\":\"answer\",\"id\":" + std::to_string(id) + ",\"ok\":true,\"bytesBeside\":true}";
}

std::string encode_event(std::string_view event, const std::vector<std::uint64_t>& listener_ids,
                         std::string_view payload_json) {
  std::string text = "{\"kind\":\"event\",\"event\":" + core::write_json(core::Json(event)) +
                     ",\"ids\":" + core::write_json(core::Json(listener_ids)) + ",\"payload\":";
  text.append(payload_json);
  text += "}";
  return text;
}

std::string encode_channel_message(std::uint32_t channel_id, std::uint64_t index,
                                   const core::Json& message) {
  return "{\"kind\":\"channel\",\"id\":" + std::to_string(channel_id) +
         ",\"index\":" + std::to_string(index) + ",\"message\":" + core::write_json(message) + "}";
}

}  // namespace shell
