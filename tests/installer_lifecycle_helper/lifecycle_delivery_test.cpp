// The lifecycle event's two bodies, and its delivery to two loopback
// services that answer as the test scripts them.

#include "installer_lifecycle_helper/lifecycle_delivery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "src/core/json.h"
#include "tests/installer_lifecycle_helper/companion_sandbox.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scripted_http_server.h"

namespace {

namespace ilh = installer_lifecycle_helper;
using shell::test::close_socket;
using shell::test::no_socket;
using shell::test::refusing_loopback_port;
using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;
using shell::test::SocketHandle;

// No proxy from this process's variables or a registry of the user's.
struct NoProxy {
  NoProxy() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "NO_PROXY", "no_proxy"}) {
      ::unsetenv(name);
    }
  }
  companion_test::Sandbox sandbox;
};

ilh::LifecycleEvent sample_event() {
  ilh::LifecycleEvent event;
  event.event_id = "00000000-0000-4000-8000-000000000001";
  event.event_name = "uninstall_started";
  event.app_env = "production";
  event.app_version = "1.2.3";
  event.arch = "x86_64";
  event.updater_track = "stable";
  event.release_channel = "direct/stable";
  return event;
}

ScriptedHttpServer::Handler answering(int status, std::vector<std::string>* bodies,
                                      std::mutex* mutex) {
  return [=](ServerConnection& connection) {
    auto request = connection.read_request();
    if (!request) return;
    {
      std::lock_guard lock(*mutex);
      bodies->push_back(request->body);
    }
    connection.write("HTTP/1.1 " + std::to_string(status) +
                     " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  };
}

// Standard error of this process while the body runs, read back.
template <class Body>
std::string standard_error_of(Body body) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  std::FILE* capture = std::tmpfile();
  ::dup2(::fileno(capture), 2);
  body();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(capture);
  std::string text;
  char buffer[512];
  while (const auto got = std::fread(buffer, 1, sizeof buffer, capture)) text.append(buffer, got);
  std::fclose(capture);
  return text;
}

TEST(CompanionLifecycleEvents, BodiesAreCompactWithMembersInByteOrder) {
  const auto event = sample_event();
  EXPECT_EQ(
      ilh::collector_body(event, "0.1"),
      R"({"client_id":"0.1","events":[{"name":"uninstall_started","params":{"app_env":"production",)"
      R"("app_version":"1.2.3","arch":"x86_64","distribution_channel":"direct","platform":"windows",)"
      R"("product_surface":"desktop","release_channel":"direct/stable","updater_track":"stable"}}],)"
      R"("non_personalized_ads":true})");
  EXPECT_EQ(
      ilh::capture_body(event, "key"),
      R"({"api_key":"key","distinct_id":"installer_event.00000000-0000-4000-8000-000000000001",)"
      R"("event":"uninstall_started","properties":{"$process_person_profile":false,"app_env":"production",)"
      R"("app_version":"1.2.3","arch":"x86_64","distribution_channel":"direct","platform":"windows",)"
      R"("product_surface":"desktop","release_channel":"direct/stable","updater_track":"stable"}})");
}

TEST(CompanionLifecycleEvents, EventIdsAreVersionFourAndClientIdsTheirTwoHalves) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = 1;
  EXPECT_EQ(ilh::client_id_of(bytes), "0.1");
  bytes[0] = 1;
  EXPECT_EQ(ilh::client_id_of(bytes), "72057594037927936.1");
  const auto id = ilh::new_event_id_bytes();
  const std::string text = ilh::event_id_text(id);
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
  EXPECT_NE(ilh::event_id_text(ilh::new_event_id_bytes()), text);
}

TEST(CompanionLifecycleEvents, OutcomeCountsTheFailedDeliveries) {
  NoProxy no_proxy;
  struct Case {
    int collector_status;
    int capture_status;
    std::string outcome;
    std::string report;
  };
  const std::vector<Case> cases = {
      {204, 200, "sent", ""},
      {204, 500, "partial", "installer_analytics provider=posthog cause=http_status\n"},
      {404, 204, "partial", "installer_analytics provider=ga4 cause=http_status\n"},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::vector<std::string> collector_bodies, capture_bodies;
    ScriptedHttpServer collector(answering(c.collector_status, &collector_bodies, &mutex));
    ScriptedHttpServer capture(answering(c.capture_status, &capture_bodies, &mutex));
    const ilh::AnalyticsTargets targets{
        collector.url("/mp/collect?measurement_id=G-TEST&api_secret=s"), capture.url("/i/v0/e/"),
        "key"};
    std::string outcome;
    const std::string report = standard_error_of(
        [&] { outcome = ilh::deliver_lifecycle_event(sample_event(), targets, "0.1"); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(report, c.report);
    std::lock_guard lock(mutex);
    ASSERT_EQ(collector_bodies.size(), 1u);
    ASSERT_EQ(capture_bodies.size(), 1u);
    EXPECT_EQ(collector_bodies[0], ilh::collector_body(sample_event(), "0.1"));
    EXPECT_EQ(capture_bodies[0], ilh::capture_body(sample_event(), "key"));
  }
}

TEST(CompanionLifecycleEvents, NoServiceIsNotSentWithTwoReports) {
  NoProxy no_proxy;
  std::string outcome;
  // A port nobody listens on, held so no other test takes it: the connection is refused.
  int refusing_port = 0;
  const SocketHandle held = refusing_loopback_port(refusing_port);
  ASSERT_NE(held, no_socket);
  const std::string url = "http://127.0.0.1:" + std::to_string(refusing_port) + "/";
  const std::string report = standard_error_of([&] {
    outcome = ilh::deliver_lifecycle_event(sample_event(), {url, url, "key"}, "0.1");
  });
  close_socket(held);
  EXPECT_EQ(outcome, "not_sent");
  EXPECT_NE(report.find("installer_analytics provider=ga4 cause="), std::string::npos) << report;
  EXPECT_NE(report.find("installer_analytics provider=posthog cause="), std::string::npos)
      << report;
}

TEST(CompanionLifecycleEvents, AServiceThatHoldsStillTimesOutWithinTheSharedDeadline) {
  NoProxy no_proxy;
  ScriptedHttpServer silent([](ServerConnection& connection) {
    (void)connection.read_request();
    (void)connection.peer_closed();
  });
  std::string outcome;
  const std::string report = standard_error_of([&] {
    outcome = ilh::deliver_lifecycle_event(sample_event(),
                                           {silent.url("/c"), silent.url("/e"), "key"}, "0.1");
  });
  EXPECT_EQ(outcome, "not_sent");
  EXPECT_EQ(report.find("cause=unexpected"), std::string::npos) << report;
  EXPECT_NE(report.find("provider=ga4 cause=timeout"), std::string::npos) << report;
  EXPECT_NE(report.find("provider=posthog cause=timeout"), std::string::npos) << report;
}

TEST(CompanionLifecycleEvents, ProxyComesFromTheVariablesInTheirOrderUnlessTheHostIsExcluded) {
  NoProxy no_proxy;
  ::setenv("HTTP_PROXY", "http://second.invalid:8080", 1);
  ::setenv("HTTPS_PROXY", "not a proxy", 1);
  EXPECT_EQ(ilh::proxy_for("https://collector.example/mp/collect"), "http://second.invalid:8080");
  ::setenv("ALL_PROXY", "http://first.invalid:3128", 1);
  EXPECT_EQ(ilh::proxy_for("https://collector.example/mp/collect"), "http://first.invalid:3128");
  ::setenv("NO_PROXY", "other.example, .example", 1);
  EXPECT_EQ(ilh::proxy_for("https://collector.example/mp/collect"), "");
  EXPECT_EQ(ilh::proxy_for("https://elsewhere.test/"), "http://first.invalid:3128");
  for (const char* name : {"ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY"}) ::unsetenv(name);
}

}  // namespace
