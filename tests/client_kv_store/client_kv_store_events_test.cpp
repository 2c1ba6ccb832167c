// Store changes reach the windows through the shell's emission (fake webview
// pages play the windows).
#include "src/client_kv_store/client_kv_store_events.h"

#include <gtest/gtest.h>

#include <memory>

#include "src/client_kv_store/client_kv_store.h"
#include "tests/client_kv_store/kv_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace store = velquist_lib::client_kv_store;
namespace kv = velquist_lib::commands::client_kv_store;

constexpr std::string_view changed_event = "client-kv-store://changed";

TEST(ClientKvStoreEvents, EveryListeningWindowAndNativeListenerHearsOfAMutation) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  shell::test::Harness harness(std::move(builder), {{"main", "main"}, {"translation", "translation"}});
  for (const char* label : {"main", "translation"}) {
    ASSERT_TRUE(harness.call("plugin:event|listen", {{"event", changed_event}}, label).value("ok", false));
  }
  std::vector<core::Json> native;
  harness.app->listen(std::string(changed_event), [&](const shell::Event& event) { native.push_back(event.payload); });

  kv_test::TempFolder folder;
  kv::ClientKvStoreCommandContext context{
      {store::fixed_config_dir(folder.config()), std::make_shared<kv::AppStoreChangeSink>(*harness.app), {}}, {}};
  auto reply = kv::client_kv_store_mutate(context, "local.json", {{"local.app.logLevel", "debug"}}, {"local.old"}, 0);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const std::string expected = R"({"fileName":"local.json","keys":["local.app.logLevel","local.old"],"mutationId":")" +
                               reply->at("mutationId").get<std::string>() + R"(","revision":1})";
  for (const char* label : {"main", "translation"}) {
    auto message = harness.next(harness.page(label),
                                [](const core::Json& m) { return shell::test::is_event(m, changed_event); });
    ASSERT_TRUE(message) << label;
    EXPECT_EQ(core::write_json((*message)["payload"]), expected) << label;
  }
  harness.drain();
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(core::write_json(native[0]), expected);

  ASSERT_TRUE(kv::client_kv_store_mutate(context, "credentials.json", {{"token", "t"}}, {}, std::nullopt).has_value());
  harness.drain();
  EXPECT_EQ(native.size(), 1u) << "credentials.json changes are never announced";
  EXPECT_FALSE(harness.page("main").take([](const core::Json& m) { return shell::test::is_event(m, changed_event); }));
}

}  // namespace
