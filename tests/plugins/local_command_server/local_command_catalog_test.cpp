#include "src/plugins/local_command_server/local_command_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace velquist_lib::plugins::local_command_server {
namespace {

using core::Json;

Json catalog_json(std::string_view text) {
  auto json = core::parse_json(text);
  EXPECT_TRUE(json) << text;
  return json.value_or(Json());
}

constexpr std::string_view no_members_schema = R"({"type":"object","additionalProperties":false})";

TEST(NativeLocalCommands, AreTheSevenRecordsInCatalogueOrder) {
  struct Case {
    std::string id;
    std::string title;
    std::string kind;
    std::string effect;
    std::string availability;
    std::vector<std::string> labels;
    std::string args_schema;
    bool has_example;
  };
  const std::vector<std::string> size_labels = {"window", "size", "diagnostics"};
  const Case cases[] = {
      {"debug.nativeWindowLiveness",
       "Native window liveness",
       "probe",
       "read",
       "diagnostic",
       {"debug", "native", "window", "liveness", "freeze"},
       std::string(no_members_schema),
       true},
      {"debug.webviewDevToolsConnection",
       "WebView DevTools connection",
       "probe",
       "read",
       "development",
       {"debug", "native", "webview", "devtools", "cdp"},
       std::string(no_members_schema),
       true},
      {"debug.startWindowSizeDiagnostics", "debug.startWindowSizeDiagnostics", "mutation", "write",
       "development", size_labels,
       R"({"type":"object","additionalProperties":false,"properties":{"window":{"type":"string"}},"required":["window"]})",
       false},
      {"debug.getWindowSizeDiagnostics", "debug.getWindowSizeDiagnostics", "query", "read",
       "development", size_labels,
       R"({"type":"object","additionalProperties":false,"properties":{"captureId":{"type":"string"}}})",
       false},
      {"debug.stopWindowSizeDiagnostics", "debug.stopWindowSizeDiagnostics", "mutation", "write",
       "development", size_labels,
       R"({"type":"object","additionalProperties":false,"properties":{"captureId":{"type":"string"}},"required":["captureId"]})",
       false},
      {"capsule.startMiniGrowthDiagnostics", "capsule.startMiniGrowthDiagnostics", "mutation",
       "write", "development", size_labels, std::string(no_members_schema), false},
      // As long as "debug.startWindowSizeDiagnostics", yet compared in full.
      {"capsule.getMiniGrowthDiagnostics", "capsule.getMiniGrowthDiagnostics", "query", "read",
       "development", size_labels, std::string(no_members_schema), false},
  };
  const LocalCommandList list = build_native_local_commands();
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CommandInfo& info = list[i];
    const Case& c = cases[i];
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(info.title, c.title) << c.id;
    EXPECT_EQ(info.kind, c.kind) << c.id;
    EXPECT_EQ(info.effect, c.effect) << c.id;
    EXPECT_EQ(info.availability, c.availability) << c.id;
    EXPECT_EQ(info.labels, c.labels) << c.id;
    EXPECT_EQ(info.args_schema, catalog_json(c.args_schema)) << c.id;
    EXPECT_EQ(info.example.has_value(), c.has_example) << c.id;
    if (c.has_example) {
      EXPECT_EQ(*info.example, Json::object()) << c.id;
    }
    EXPECT_EQ(info.result_schema.has_value(), i == 1) << c.id;
    // Shared by all seven.
    EXPECT_EQ(info.domain, "debug");
    EXPECT_EQ(info.target, "native");
    EXPECT_EQ(info.security, "sensitive");
    EXPECT_FALSE(info.internal);
    EXPECT_EQ(info.transport, std::vector<std::string>{"http"});
    EXPECT_EQ(info.execution, "sync");
    EXPECT_EQ(info.timeout_ms, 5000u);
    EXPECT_FALSE(info.auth || info.since || info.deprecated) << c.id;
    EXPECT_FALSE(info.description.empty()) << c.id;
  }
  EXPECT_TRUE(
      list[0].description.ends_with(". Works after the main JS command bus is unresponsive."));
  EXPECT_EQ(list[4].description,
            "Stop captureId and retain already received evidence in native memory.");
}

TEST(NativeLocalCommands, TheDevToolsResultSchemaIsExact) {
  const Json expected = catalog_json(R"({
    "type": "object",
    "additionalProperties": false,
    "required": ["available", "configured", "status"],
    "properties": {
      "available": {"type": "boolean"},
      "configured": {"type": "boolean"},
      "status": {"type": "string",
                 "enum": ["available", "configured", "waitingForBrowser", "disabled", "unsupportedPlatform"]},
      "source": {"type": "string", "enum": ["browserArguments", "devToolsActivePort"]},
      "port": {"type": "integer", "minimum": 1, "maximum": 65535},
      "httpEndpoint": {"type": "string", "pattern": "^http://127\\.0\\.0\\.1:[0-9]+$"},
      "browserWebSocketUrl": {"type": "string",
                              "pattern": "^ws://127\\.0\\.0\\.1:[0-9]+/devtools/browser/[A-Za-z0-9_-]+$"}
    },
    "allOf": [
      {"if": {"properties": {"status": {"const": "available"}}},
       "then": {"properties": {"available": {"const": true}, "configured": {"const": true},
                               "source": {"const": "devToolsActivePort"}},
                "required": ["source", "port", "httpEndpoint", "browserWebSocketUrl"]}},
      {"if": {"properties": {"status": {"const": "configured"}}},
       "then": {"properties": {"available": {"const": false}, "configured": {"const": true},
                               "source": {"const": "browserArguments"}},
                "required": ["source", "port", "httpEndpoint"],
                "not": {"required": ["browserWebSocketUrl"]}}},
      {"if": {"properties": {"status": {"const": "waitingForBrowser"}}},
       "then": {"properties": {"available": {"const": false}, "configured": {"const": true},
                               "source": {"const": "devToolsActivePort"}},
                "required": ["source"],
                "not": {"anyOf": [{"required": ["port"]}, {"required": ["httpEndpoint"]},
                                  {"required": ["browserWebSocketUrl"]}]}}},
      {"if": {"properties": {"status": {"const": "disabled"}}},
       "then": {"properties": {"available": {"const": false}, "configured": {"const": false}},
                "not": {"anyOf": [{"required": ["source"]}, {"required": ["port"]}, {"required": ["httpEndpoint"]},
                                  {"required": ["browserWebSocketUrl"]}]}}},
      {"if": {"properties": {"status": {"const": "unsupportedPlatform"}}},
       "then": {"properties": {"available": {"const": false}, "configured": {"const": false}},
                "not": {"anyOf": [{"required": ["source"]}, {"required": ["port"]}, {"required": ["httpEndpoint"]},
                                  {"required": ["browserWebSocketUrl"]}]}}}
    ]
  })");
  const LocalCommandList list = build_native_local_commands();
  ASSERT_TRUE(list[1].result_schema);
  EXPECT_EQ(*list[1].result_schema, expected);
  // One backslash before each dot, so that it matches a literal dot.
  EXPECT_EQ(
      list[1].result_schema->at("properties").at("httpEndpoint").at("pattern").get<std::string>(),
      R"(^http://127\.0\.0\.1:[0-9]+$)");
}

TEST(NativeLocalCommands, EachCallBuildsAnEqualListOfItsOwn) {
  LocalCommandList first = build_native_local_commands();
  const LocalCommandList second = build_native_local_commands();
  EXPECT_EQ(first, second);
  first[0].labels.push_back("changed");
  (*first[1].result_schema)["type"] = "changed";
  EXPECT_NE(first, second);
  EXPECT_EQ(second, build_native_local_commands());
}

TEST(LocalCommandCatalogState, StartsWithTheNativeCommandsAndTheStartTime) {
  struct Case {
    std::int64_t clock_ms;
    std::uint64_t updated_at;
  };
  const Case cases[] = {{1'700'000'000'123, 1'700'000'000'123}, {0, 0}, {-86'400'000, 0}};
  for (const Case& c : cases) {
    core::ManualClock clock(c.clock_ms);
    LocalCommandCatalogState state(clock);
    EXPECT_EQ(state.updated_at_unix_ms->load(), c.updated_at) << c.clock_ms;
    auto commands = state.commands->lock();
    EXPECT_FALSE(commands.poisoned());
    EXPECT_EQ(*commands, build_native_local_commands());
  }
}

}  // namespace
}  // namespace velquist_lib::plugins::local_command_server
