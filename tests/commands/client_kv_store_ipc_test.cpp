// The seven store commands as the renderer calls them: through the shell's
// IPC and the program's router, on a temporary durable root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/client_kv_store_events.h"
#include "src/lib/invoke_handler.h"
#include "tests/client_kv_store/kv_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace fs = std::filesystem;
namespace store = velquist_lib::client_kv_store;
namespace kv = velquist_lib::commands::client_kv_store;
using kv_test::json;

constexpr std::string_view changed_event = "client-kv-store://changed";

class ClientKvStoreIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    velquist_lib::install_invoke_handler(builder);
    harness_ = std::make_unique<shell::test::Harness>(
        std::move(builder),
        std::vector<shell::test::Harness::Surface>{{"main", "main"}, {"capsule", "capsule"}});
    shell::App& app = *harness_->app;
    app.manage<kv::ClientKvStoreCommandContext>(
        kv::ClientKvStoreCommandContext{{store::fixed_config_dir(folder_.config()),
                                         std::make_shared<kv::AppStoreChangeSink>(app),
                                         {}},
                                        {}});
    for (const char* label : {"main", "capsule"}) {
      auto answer = harness_->call("plugin:event|listen", {{"event", changed_event}}, label);
      ASSERT_TRUE(answer.value("ok", false)) << answer;
    }
  }

  fs::path path(std::string_view name) const { return folder_.config() / std::string(name); }

  // "ok: <value>" or "error: <text>", compact.
  std::string call(std::string_view command, core::Json payload, std::string_view label = "main") {
    core::Json answer = harness_->call(command, std::move(payload), label);
    if (answer.value("ok", false)) return "ok: " + core::write_json(answer["value"]);
    return "error: " + (answer["value"].is_string() ? answer["value"].get<std::string>()
                                                    : core::write_json(answer["value"]));
  }

  // What the page receives, as text, until the call's answer: member order
  // on the wire is part of the contract, and parsing would sort it away.
  std::vector<std::string> raw_call(std::string_view command, core::Json payload,
                                    std::string_view label) {
    auto& page = harness_->page(label);
    const std::uint64_t id = page.invoke(command, std::move(payload));
    const std::string answer_head = R"({"kind":"answer","id":)" + std::to_string(id) + ",";
    std::vector<std::string> texts;
    harness_->app->run_until(
        [&] {
          for (auto& text : page.take_posted()) texts.push_back(std::move(text));
          return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return text.starts_with(answer_head);
          });
        },
        shell::test::wait_limit);
    return texts;
  }

  std::optional<core::Json> next_change(std::string_view label) {
    return harness_->next(harness_->page(label), [](const core::Json& m) {
      return shell::test::is_event(m, changed_event);
    });
  }

  // Any change event already delivered to the page, without waiting.
  std::optional<core::Json> pending_change(std::string_view label) {
    harness_->drain();
    return harness_->page(label).take(
        [](const core::Json& m) { return shell::test::is_event(m, changed_event); });
  }

  kv_test::TempFolder folder_;
  std::unique_ptr<shell::test::Harness> harness_;
};

TEST_F(ClientKvStoreIpcTest, GoldenFilesAndEventsThroughTheRouter) {
  EXPECT_EQ(
      call("client_kv_store_initialize", {{"fileName", "settings.json"}, {"schemaVersion", 1}}),
      "ok: null");
  EXPECT_EQ(kv_test::read_bytes(path("settings.json")),
            "{\n  \"__revision\": 0,\n  \"__version\": 1\n}");

  auto capsule_texts = raw_call(
      "client_kv_store_mutate",
      json(
          R"({"fileName":"settings.json","entries":[{"key":"analytics.enabled","value":true,"extra":1},["theme","dark"]],
                                         "deletedKeys":["gone"],"expectedRevision":0})"),
      "capsule");
  ASSERT_EQ(capsule_texts.size(), 2u) << "the change event, then the answer";
  EXPECT_EQ(harness_->page("capsule").messages_posted_together(), std::vector<std::size_t>{2})
      << "in one message";
  const std::string id = json(capsule_texts[1])["value"]["mutationId"].get<std::string>();
  EXPECT_TRUE(id.starts_with("settings.json:native:")) << id;
  EXPECT_TRUE(capsule_texts[1].ends_with(
      R"("ok":true,"value":{"applied":true,"revision":1,"mutationId":")" + id + R"("}})"))
      << capsule_texts[1];
  const std::string payload_text =
      R"("payload":{"fileName":"settings.json","keys":["analytics.enabled","theme","gone"],"mutationId":")" +
      id +
      R"(","revision":1,"values":[{"key":"analytics.enabled","exists":true,"value":true},)"
      R"({"key":"theme","exists":true,"value":"dark"},{"key":"gone","exists":false,"value":null}]}})";
  EXPECT_TRUE(capsule_texts[0].ends_with(payload_text)) << capsule_texts[0];
  EXPECT_EQ(kv_test::read_bytes(path("settings.json")),
            "{\n"
            "  \"__lastMutation\": {\n"
            "    \"__velquistStoreMutation\": 1,\n"
            "    \"keys\": [\n"
            "      \"analytics.enabled\",\n"
            "      \"theme\",\n"
            "      \"gone\"\n"
            "    ],\n"
            "    \"mutationId\": \"" +
                id +
                "\",\n"
                "    \"revision\": 1\n"
                "  },\n"
                "  \"__revision\": 1,\n"
                "  \"__version\": 1,\n"
                "  \"analytics.enabled\": true,\n"
                "  \"theme\": \"dark\"\n"
                "}");
  // Every window hears of it, not only the caller: the other windows' copies
  // leave right after the caller's answer, from the thread that answered.
  std::vector<std::string> at_main;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       at_main.empty() && std::chrono::steady_clock::now() < until;) {
    at_main = harness_->page("main").take_posted();
    if (at_main.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(at_main.size(), 1u);
  EXPECT_TRUE(harness_->page("main").messages_posted_together().empty());
  EXPECT_TRUE(at_main[0].ends_with(payload_text)) << at_main[0];

  auto read_texts =
      raw_call("client_kv_store_read", {{"fileName", "settings.json"}, {"key", "theme"}}, "main");
  EXPECT_TRUE(
      read_texts.back().ends_with(R"("value":{"revision":1,"exists":true,"value":"dark"}})"))
      << read_texts.back();
  auto snapshot_texts =
      raw_call("client_kv_store_snapshot", {{"fileName", "settings.json"}}, "main");
  EXPECT_TRUE(snapshot_texts.back().ends_with(
      R"("value":{"revision":1,"entries":[["analytics.enabled",true],["theme","dark"]],"lastMutation":{"__velquistStoreMutation":1,"keys":["analytics.enabled","theme","gone"],"mutationId":")" +
      id + R"(","revision":1}}})"))
      << snapshot_texts.back();

  kv_test::write_bytes(path("settings.json"),
                       core::write_json(json(kv_test::read_bytes(path("settings.json")))));
  EXPECT_EQ(call("client_kv_store_flush", {{"fileName", "settings.json"}}), "ok: null");
  EXPECT_EQ(kv_test::read_bytes(path("settings.json")),
            core::write_json_pretty(json(kv_test::read_bytes(path("settings.json")))));
  EXPECT_EQ(call("client_kv_store_set_reserved",
                 {{"fileName", "settings.json"}, {"key", "__schemaGeneration"}, {"value", 2}}),
            "ok: null");
  EXPECT_EQ(call("client_kv_store_get_reserved",
                 {{"fileName", "settings.json"}, {"key", "__schemaGeneration"}}),
            "ok: 2");
  // null is a value here, not a missing argument.
  EXPECT_EQ(call("client_kv_store_set_reserved",
                 {{"fileName", "settings.json"}, {"key", "__version"}, {"value", nullptr}}),
            "ok: null");
  EXPECT_EQ(store::read_store_file(path("settings.json"))->at("__version"), core::Json(nullptr));
  EXPECT_FALSE(pending_change("main")) << "only mutations are announced";
}

TEST_F(ClientKvStoreIpcTest, ConflictLeavesTheFileByteIdenticalAndUnannounced) {
  ASSERT_TRUE(call("client_kv_store_mutate",
                   json(R"({"fileName":"local.json","entries":[["local.a",1]],"deletedKeys":[]})"))
                  .starts_with("ok: "));
  ASSERT_TRUE(next_change("main"));
  const std::string before = kv_test::read_bytes(path("local.json"));
  const auto modified = fs::last_write_time(path("local.json"));
  auto texts = raw_call(
      "client_kv_store_mutate",
      json(
          R"({"fileName":"local.json","entries":[["local.a",2]],"deletedKeys":["__revision"],"expectedRevision":0})"),
      "main");
  ASSERT_EQ(texts.size(), 1u) << "an answer and no event";
  EXPECT_TRUE(
      texts[0].ends_with(R"("ok":true,"value":{"applied":false,"revision":1,"mutationId":null}})"))
      << texts[0];
  EXPECT_EQ(kv_test::read_bytes(path("local.json")), before);
  EXPECT_EQ(fs::last_write_time(path("local.json")), modified);
  EXPECT_FALSE(pending_change("main"));
}

TEST_F(ClientKvStoreIpcTest, CredentialsAreNeverAnnouncedAndStayTheUsers) {
  EXPECT_TRUE(
      call(
          "client_kv_store_mutate",
          json(
              R"({"fileName":"credentials.json","entries":[["service.apiKey","k-123"]],"deletedKeys":[],"expectedRevision":null})"))
          .starts_with(R"(ok: {"applied":true,"mutationId":"credentials.json:native:)"));
  EXPECT_FALSE(pending_change("main"));
  EXPECT_FALSE(pending_change("capsule"));
  EXPECT_EQ(fs::status(path("credentials.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ClientKvStoreIpcTest, RefusalsAndBadArgumentsChangeNothingOnDisk) {
  kv_test::write_bytes(path("settings.json"), R"({"__revision":3,"a":1})");
  struct Case {
    std::string command;
    std::string payload;
    std::string answer;  // exact, or a prefix ending in "…"
  };
  const Case cases[] = {
      {"client_kv_store_read", R"({"fileName":"settings.json","key":"__lastMutation"})",
       "error: reserved store key cannot be read as data: __lastMutation"},
      {"client_kv_store_read", R"({"fileName":"Settings.json","key":"__lastMutation"})",
       "error: unregistered client KV store file: Settings.json"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[],"deletedKeys":["a","__mutationCommit:x"]})",
       "error: reserved store key cannot be mutated as data: __mutationCommit:x"},
      {"client_kv_store_get_reserved", R"({"fileName":"settings.json","key":"__revision"})",
       "error: unsupported reserved store key: __revision"},
      {"client_kv_store_set_reserved", R"({"fileName":"settings.json","key":"a","value":1})",
       "error: unsupported reserved store key: a"},
      {"client_kv_store_initialize", R"({"fileName":"settings.json","schemaVersion":-1})",
       "error: invalid args `schemaVersion` for command `client_kv_store_initialize`: …"},
      {"client_kv_store_initialize", R"({"fileName":"settings.json","schemaVersion":2.5})",
       "error: invalid args `schemaVersion` for command `client_kv_store_initialize`: …"},
      {"client_kv_store_initialize", R"({"fileName":"settings.json","schemaVersion":"3"})",
       "error: invalid args `schemaVersion` for command `client_kv_store_initialize`: …"},
      {"client_kv_store_initialize", R"({"fileName":"settings.json"})",
       "error: invalid args `schemaVersion` for command `client_kv_store_initialize`: …"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[["a"]],"deletedKeys":[]})",
       "error: invalid args `entries` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[{"key":5,"value":1}],"deletedKeys":[]})",
       "error: invalid args `entries` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[{"key":"a"}],"deletedKeys":[]})",
       "error: invalid args `entries` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[],"deletedKeys":[],"expectedRevision":-1})",
       "error: invalid args `expectedRevision` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_mutate",
       R"({"fileName":"settings.json","entries":[],"deletedKeys":[],"expectedRevision":"5"})",
       "error: invalid args `expectedRevision` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_mutate", R"({"fileName":"settings.json","entries":[]})",
       "error: invalid args `deletedKeys` for command `client_kv_store_mutate`: …"},
      {"client_kv_store_set_reserved", R"({"fileName":"settings.json","key":"__version"})",
       "error: invalid args `value` for command `client_kv_store_set_reserved`: …"},
      {"client_kv_store_flush", R"({"fileName":7})",
       "error: invalid args `fileName` for command `client_kv_store_flush`: …"},
  };
  for (const auto& c : cases) {
    const std::string answer = call(c.command, json(c.payload));
    if (c.answer.ends_with("…")) {
      EXPECT_TRUE(
          answer.starts_with(c.answer.substr(0, c.answer.size() - std::string_view("…").size())))
          << c.payload << " -> " << answer;
    } else {
      EXPECT_EQ(answer, c.answer) << c.payload;
    }
  }
  EXPECT_EQ(kv_test::read_bytes(path("settings.json")), R"({"__revision":3,"a":1})");
  EXPECT_EQ(kv_test::folder_names(folder_.config()), std::vector<std::string>{"settings.json"});
  EXPECT_FALSE(pending_change("main"));
}

// A blocking part that faults (here the config folder's resolver throws)
// answers with the operation's name, not the command's.
TEST(ClientKvStoreWorkerFault, AnswersWithTheOperationName) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  velquist_lib::install_invoke_handler(builder);
  shell::test::Harness harness(std::move(builder), {{"main", "main"}});
  kv::ClientKvStoreCommandContext context;
  context.store.config_dir = []() -> core::Result<fs::path> {
    throw std::runtime_error("config folder resolver broke");
  };
  harness.app->manage<kv::ClientKvStoreCommandContext>(std::move(context));
  struct Case {
    std::string command;
    std::string payload;
    std::string operation;
  };
  const Case cases[] = {
      {"client_kv_store_initialize", R"({"fileName":"settings.json","schemaVersion":1})",
       "initialize"},
      {"client_kv_store_read", R"({"fileName":"settings.json","key":"a"})", "read"},
      {"client_kv_store_snapshot", R"({"fileName":"settings.json"})", "snapshot"},
      {"client_kv_store_mutate", R"({"fileName":"settings.json","entries":[],"deletedKeys":[]})",
       "mutate"},
      {"client_kv_store_get_reserved", R"({"fileName":"settings.json","key":"__version"})",
       "get_reserved"},
      {"client_kv_store_set_reserved",
       R"({"fileName":"settings.json","key":"__version","value":1})", "set_reserved"},
      {"client_kv_store_flush", R"({"fileName":"settings.json"})", "flush"},
  };
  for (const auto& c : cases) {
    const core::Json answer = harness.call(c.command, json(c.payload), "main");
    EXPECT_EQ(answer.value("ok", true), false) << c.command << ": " << answer;
    EXPECT_EQ(answer["value"], "run client KV store " + c.operation +
                                   " blocking worker: config folder resolver broke")
        << c.command;
  }
}

}  // namespace
