#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "src/extension_audio/audio_media_url.h"
#include "src/extension_audio/extension_audio_media_state.h"

namespace velquist_lib::commands::extension_audio {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::string_view token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr auto unrestricted = net::ExtensionNetworkAccess::unrestricted;

// A state whose monotonic clock the test moves.
struct Fixture {
  Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
  ExtensionAudioMediaState state{std::string(token), {}, [this] { return now; }};
};

std::string message_of(const net::ExtensionNetworkError& error) {
  if (const auto* general = std::get_if<net::GeneralError>(&error)) return general->message;
  if (const auto* blocked = std::get_if<net::NetworkPermissionBlocked>(&error))
    return "blocked " + blocked->reason + " " + blocked->blocked_url.scheme + "://" +
           blocked->blocked_url.host;
  return "file acquisition";
}

TEST(AudioMediaUrl, RefusesWhatItMayNotReachBeforeAskingWhetherTheServerListens) {
  struct Case {
    const char* url;
    net::ExtensionNetworkAccess access;
    bool published;
    std::string expected;
  };
  const Case cases[] = {
      {"https://h.example/a.mp3", net::ExtensionNetworkAccess::deny, true,
       "blocked initial-url-not-allowed https://h.example"},
      {"ftp://h.example/a.mp3", unrestricted, true,
       "blocked initial-url-not-allowed ftp://h.example"},
      {"file:///tmp/a.mp3", unrestricted, false,
       "blocked initial-url-not-allowed file://invalid-url"},
      {"a.mp3", unrestricted, true, "Invalid audio URL: relative URL without a base"},
      {"https://h.example/a.mp3", unrestricted, false, "Audio media server is not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Fixture f;
    if (c.published) f.state.publish_port(4321);
    const auto prepared = prepare_audio_media_url(f.state, c.url, c.access);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(message_of(prepared.error()), c.expected);
    EXPECT_EQ(f.state.session_count(), 0u) << "a refusal leaves no session";
  }
}

TEST(AudioMediaUrl, EachRegistrationIsASessionOfItsOwnUnderTheProcessToken) {
  Fixture f;
  f.state.publish_port(4321);
  const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000));
  const auto first =
      prepare_audio_media_url(f.state, "HTTPS://H.example:443/a.mp3", unrestricted, wall);
  const auto second =
      prepare_audio_media_url(f.state, "https://h.example/a.mp3", unrestricted, wall);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(first->url,
            "http://127.0.0.1:4321/extension-audio/" + first->id + "?token=" + std::string(token));
  EXPECT_EQ(first->expires_at_ms, 1'700'000u + 900'000u);
  EXPECT_EQ(core::Json(to_json(*first)).dump(),
            R"({"id":")" + first->id + R"(","url":")" + first->url + R"(","expiresAtMs":2600000})");
  const auto session = f.state.touch_session(first->id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->url, "https://h.example/a.mp3") << "kept in the normalised form";
  EXPECT_EQ(session->network_access, unrestricted);
  const auto before_epoch =
      prepare_audio_media_url(f.state, "https://h.example/b.mp3", unrestricted,
                              std::chrono::system_clock::time_point(std::chrono::milliseconds(-5)));
  ASSERT_TRUE(before_epoch);
  EXPECT_EQ(before_epoch->expires_at_ms, 900'000u);
}

TEST(AudioMediaSessions, ExpireAfterFifteenIdleMinutesAndTheOldestGoBeyondSixtyFour) {
  Fixture f;
  f.state.publish_port(4321);
  const auto idle = prepare_audio_media_url(f.state, "https://h.example/idle.mp3", unrestricted);
  ASSERT_TRUE(idle);
  f.now += seconds(899);
  const auto used = prepare_audio_media_url(f.state, "https://h.example/used.mp3", unrestricted);
  ASSERT_TRUE(used);
  f.now += seconds(1);
  EXPECT_FALSE(f.state.touch_session(idle->id)) << "900 s idle: gone, and removed";
  EXPECT_EQ(f.state.session_count(), 1u);
  EXPECT_TRUE(f.state.touch_session(used->id));

  // 65 fresh sessions, each a moment apart; the 66th registration evicts the oldest.
  Fixture g;
  g.state.publish_port(4321);
  std::vector<std::string> ids;
  for (int i = 0; i < 65; ++i) {
    g.now += seconds(1);
    ids.push_back(prepare_audio_media_url(g.state, "https://h.example/a.mp3", unrestricted)->id);
  }
  EXPECT_EQ(g.state.session_count(), 65u);
  g.now += seconds(1);
  ASSERT_TRUE(prepare_audio_media_url(g.state, "https://h.example/a.mp3", unrestricted));
  EXPECT_EQ(g.state.session_count(), 65u);
  EXPECT_FALSE(g.state.touch_session(ids.front()));
  EXPECT_TRUE(g.state.touch_session(ids[1]));

  // Registrations long after: every idle session is pruned.
  g.now += minutes(15);
  ASSERT_TRUE(prepare_audio_media_url(g.state, "https://h.example/a.mp3", unrestricted));
  EXPECT_EQ(g.state.session_count(), 1u);
}

TEST(AudioMediaSessions, ReleaseAndTheErrorQueryAnswerNothingForWhatIsNotThere) {
  Fixture f;
  f.state.publish_port(4321);
  const auto session = prepare_audio_media_url(f.state, "https://h.example/a.mp3", unrestricted);
  ASSERT_TRUE(session);
  EXPECT_FALSE(f.state.last_error("unknown"));
  EXPECT_FALSE(f.state.last_error(session->id)) << "no failure yet";
  f.state.record_error(session->id, net::GeneralError{"Audio request failed: HTTP 404 Not Found"});
  // A later success records nothing, so the failure stays.
  EXPECT_TRUE(f.state.touch_session(session->id));
  ASSERT_TRUE(f.state.last_error(session->id));
  EXPECT_EQ(message_of(*f.state.last_error(session->id)),
            "Audio request failed: HTTP 404 Not Found");
  f.state.release_session(session->id);
  f.state.release_session(session->id);
  f.state.release_session("unknown");
  EXPECT_FALSE(f.state.last_error(session->id));
  f.state.record_error(session->id, net::GeneralError{"late"});
  EXPECT_EQ(f.state.session_count(), 0u) << "a released session records nothing";
}

}  // namespace
}  // namespace velquist_lib::commands::extension_audio
