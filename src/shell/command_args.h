#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/json_reader.h"
#include "src/core/result.h"
#include "src/shell/invoke.h"

// The one argument decoder of the command rows: a call's JSON arguments read
// by key into an argument record, each member with core::decode_json. An
// argument record is a plain struct with its reading beside it, found by
// argument-dependent lookup:
//
//   struct ReadArgs { std::string file_name; std::optional<std::uint64_t> revision; };
//   shell::ArgStatus read_args(const shell::ArgReader& in, ReadArgs& args) {
//     return in.read({{"fileName", args.file_name}, {"revision", args.revision}});
//   }
//
// A failure is the call's answer, "invalid args `{key}` for command
// `{command}`: {detail}".
namespace shell {

using ArgStatus = core::Result<void, core::Json>;

class ArgReader {
 public:
  ArgReader(const InvokeBody& payload, std::string_view command,
            const std::vector<core::JsonRepeatedKey>* repeated_keys = nullptr,
            const std::string* payload_text = nullptr)
      : payload_(payload),
        command_(command),
        repeated_keys_(repeated_keys),
        payload_text_(payload_text) {}

  // Reads the fields in their order; the first failure ends it. A required
  // field that is absent is "command {command} missing required key {key}";
  // an optional one (std::optional, or JsonPresence::optional) absent or
  // null stays as it is.
  ArgStatus read(std::initializer_list<core::JsonField> fields) const;

  // The page's bytes when it sent bytes instead of JSON arguments.
  const RawBytes* bytes() const { return std::get_if<RawBytes>(&payload_); }
  // The page's JSON arguments whole, for a record its engine reads itself;
  // null when the page sent bytes.
  const core::Json* arguments() const { return std::get_if<core::Json>(&payload_); }
  std::string_view command() const { return command_; }
  // The JSON arguments' text, checked by the reader's rules, when the call
  // kept them as text (a row of `Family::lane_row_from_text`); the arguments
  // above are then empty.
  const std::string* payload_text() const { return payload_text_; }
  const std::vector<core::JsonRepeatedKey>* repeated_keys() const { return repeated_keys_; }

  // "invalid args `{key}` for command `{command}`: {detail}", for a record's
  // rules of its own.
  core::Json invalid(std::string_view key, std::string_view detail) const;

  // For a record that refuses a key given twice anywhere inside it: "invalid
  // args `{key}` for command `{command}`: duplicate field `{repeated}`".
  ArgStatus refuse_repeated_keys(std::string_view key) const;
  // The same for a record whose own members may not repeat, while the values
  // it carries may: the record at `key`, or each record of the list at `key`.
  ArgStatus refuse_repeated_members(std::string_view key) const;

 private:
  const InvokeBody& payload_;
  std::string_view command_;
  const std::vector<core::JsonRepeatedKey>* repeated_keys_;
  const std::string* payload_text_;
};

// The arguments of a command that takes none; whatever the page sent is ignored.
struct NoArgs {};
inline ArgStatus read_args(const ArgReader&, NoArgs&) {
  return {};
}

}  // namespace shell
