// send_region_translation_toolbar_intent through the router: only the
// toolbar's webview is heard, and what it sends reaches the main window as
// a "region-translation:intent" event.
#include <gtest/gtest.h>

#include "src/platform/standin/desktop/desktop.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

constexpr const char* toolbar = "region-translation-toolbar";
constexpr const char* intent_event = "region-translation:intent";

bool is_intent(const core::Json& message) {
  return shell::test::is_event(message, intent_event);
}

TEST(RegionTranslationToolbarIntentCommand, TheToolbarsIntentReachesTheMainWindow) {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  RouterHarness harness({{"main", "main"}, {toolbar, toolbar}});
  harness.listen("main", intent_event);

  // The session id is sent with blanks around it and arrives as "s1", so it is trimmed on the way.
  // The last argument names the calling webview.
  const auto sent =
      harness.shell.call("send_region_translation_toolbar_intent",
                         {{"request", {{"sessionId", " s1 "}, {"intent", "pause"}}}}, toolbar);
  ASSERT_TRUE(sent["ok"]) << sent;
  EXPECT_TRUE(sent["value"].is_null());
  auto event = harness.shell.next(harness.shell.page("main"), is_intent);
  ASSERT_TRUE(event);
  // The page reads the payload parsed (keys sorted); the writer's order is
  // held in the engine's tests.
  const core::Json& payload = (*event)["payload"];
  // The payload has exactly these three keys. The source is not part of the request; it is added
  // on the way to the main window.
  EXPECT_EQ(payload.size(), 3u) << payload;
  EXPECT_EQ(payload["sessionId"], "s1");
  EXPECT_EQ(payload["source"], "toolbar");
  EXPECT_EQ(payload["intent"], "pause");

  struct Refused {
    const char* what;
    core::Json request;
    const char* caller;
    // The start of the message is enough to match, since a decoding error goes on with details
    // that are not pinned here.
    std::string error_start;
  };
  // The second case is wrong twice, with an unknown intent and the wrong caller, and the decoding
  // error wins: the request is decoded before the caller is checked. The third decodes and has the
  // right caller, but a moveCommit without a region fails the check of its content.
  const Refused refused[] = {
      {"the main window",
       {{"sessionId", "s1"}, {"intent", "close"}},
       "main",
       "region translation toolbar intents require the toolbar caller"},
      {"a decoding error comes first",
       {{"sessionId", "s1"}, {"intent", "stop"}},
       "main",
       "invalid args `request` for command `send_region_translation_toolbar_intent`"},
      {"a checked request",
       {{"sessionId", "s1"}, {"intent", "moveCommit"}},
       toolbar,
       "region translation move intent region is invalid"},
  };
  for (const Refused& r : refused) {
    const auto answer = harness.shell.call("send_region_translation_toolbar_intent",
                                           {{"request", r.request}}, r.caller);
    ASSERT_FALSE(answer["ok"]) << r.what;
    EXPECT_EQ(answer["value"].get<std::string>().rfind(r.error_start, 0), 0u)
        << r.what << ": " << answer;
  }
  // The accepted intent's event was already taken above, so once the queue is drained an intent
  // found here could only come from a refused call.
  harness.shell.drain();
  EXPECT_FALSE(harness.shell.page("main").take(is_intent)) << "nothing refused was emitted";
}

}  // namespace
}  // namespace velquist_lib::testing
