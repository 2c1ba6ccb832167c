#include "src/shell/ipc_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/core/json.h"

namespace {

bool keeps_every_text(std::string_view) {
  return true;
}
bool keeps_no_text(std::string_view) {
  return false;
}

// A call read with its payload kept as text is the call read with the tree:
// the same failure, or the same call whose text reads as the same payload.
void expect_same_call(const std::string& text, bool kept) {
  SCOPED_TRACE(text);
  auto tree = shell::parse_incoming_call(text);
  auto as_text = shell::parse_incoming_call(text, &keeps_every_text);
  ASSERT_EQ(tree.has_value(), as_text.has_value());
  if (!tree) {
    EXPECT_EQ(as_text.error().reason, tree.error().reason);
    EXPECT_EQ(as_text.error().loggable_reason, tree.error().loggable_reason);
    EXPECT_EQ(as_text.error().id, tree.error().id);
    return;
  }
  EXPECT_EQ(as_text->id, tree->id);
  EXPECT_EQ(as_text->command, tree->command);
  EXPECT_EQ(as_text->headers, tree->headers);
  EXPECT_EQ(as_text->repeated_keys, tree->repeated_keys);
  ASSERT_EQ(as_text->payload_text.has_value(), kept);
  if (kept) {
    EXPECT_EQ(std::get<core::Json>(as_text->payload), core::Json::object());
    EXPECT_EQ(*core::parse_json(*as_text->payload_text), std::get<core::Json>(tree->payload));
  } else {
    EXPECT_EQ(std::get<core::Json>(as_text->payload), std::get<core::Json>(tree->payload));
  }
  EXPECT_FALSE(shell::parse_incoming_call(text, &keeps_no_text)->payload_text);
}

TEST(IpcProtocol, APayloadKeptAsTextReadsAsTheTreeWouldHave) {
  struct Case {
    std::string text;
    bool kept;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"c","payload":{"a":[1,{"b":"\u00e9"}],"z":null}})", true},
      {R"({"id":1,"cmd":"c","payload":{},"headers":{"x":"y"}})", true},
      {" { \"id\" : 7 ,\n \"cmd\" : \"c\" , \"payload\" :\t{\"a\":\"}\"} } ", true},
      {R"({"id":1,"cmd":"c","payload":{"k":1,"k":2,"o":{"p":0,"p":1}}})", true},
      // Written otherwise than the page writes it: read as a tree.
      {R"({"cmd":"c","id":1,"payload":{"a":1}})", false},
      {R"({"id":1,"payload":{"a":1},"cmd":"c"})", false},
      {R"({"id":1,"cmd":"\u0063","payload":{"a":1}})", false},
      // The last of a repeated command or payload counts, as before.
      {R"({"id":1,"cmd":"c","payload":{"a":1},"payload":{"a":2}})", false},
      {R"({"id":1,"cmd":"c","payload":{"a":1},"cmd":"d"})", false},
      // No payload at all.
      {R"({"id":1,"cmd":"c","payload":null})", false},
      {R"({"id":1,"cmd":"c"})", false},
  };
  for (const Case& c : cases) expect_same_call(c.text, c.kept);
}

TEST(IpcProtocol, AFaultInAPayloadKeptAsTextIsRefusedAsBefore) {
  const std::string faults[] = {
      R"({"id":3,"cmd":"c","payload":{"a":[1,]}})",
      R"({"id":3,"cmd":"c","payload":{"a":"\ud800"}})",
      "{\"id\":3,\"cmd\":\"c\",\"payload\":{\"a\":\"\xED\xA0\x80\"}}",
      "{\"id\":3,\"cmd\":\"c\",\"payload\":{\"a\":\"\xFF\"}}",
      R"({"id":3,"cmd":"c","payload":{"a":1e400}})",
      R"({"id":3,"cmd":"c","payload":{"a":1})",
      R"({"id":3,"cmd":"c","payload":{"a":1}} x)",
      R"({"id":3,"cmd":"c","payload":[1]})",
      R"({"id":3,"cmd":"c","payload":"text"})",
      R"({"id":3,"cmd":"c","payload":{},"bytes":"AA=="})",
      R"({"id":3,"cmd":"c","payload":{},"headers":{"h":1}})",
      R"({"id":3,"cmd":"c","payload":)" + std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const std::string& text : faults) {
    expect_same_call(text, false);
    EXPECT_FALSE(shell::parse_incoming_call(text, &keeps_every_text)) << text;
  }
}

}  // namespace
