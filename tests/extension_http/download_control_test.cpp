#include "src/extension_http/download_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace net = velquist_lib::commands::extension_network;
using net::DownloadControl;

TEST(DownloadControl, TheLaterRequestWinsUntilTheDownloadClearsIt) {
  struct Case {
    const char* label;
    std::vector<DownloadControl> requests;
    std::optional<DownloadControl> seen;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"pause", {DownloadControl::pause}, DownloadControl::pause},
      {"pause, then cancel",
       {DownloadControl::pause, DownloadControl::cancel},
       DownloadControl::cancel},
      {"cancel, then pause",
       {DownloadControl::cancel, DownloadControl::pause},
       DownloadControl::pause},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string task = std::string("task-") + c.label;
    for (const auto request : c.requests) ASSERT_TRUE(net::set_download_control(task, request));
    EXPECT_EQ(net::read_download_control(task), c.seen);
    // Reading leaves the request; another task does not see it.
    EXPECT_EQ(net::read_download_control(task), c.seen);
    EXPECT_EQ(net::read_download_control(task + "-other"), std::nullopt);
    net::clear_download_control(task);
    EXPECT_EQ(net::read_download_control(task), std::nullopt);
  }
}

TEST(DownloadControl, PausedAndCancelledRecordsAsTheRendererReadsThem) {
  EXPECT_EQ(core::write_json(net::serialize_extension_network_error(
                net::download_paused_error("t1", "\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT"))),
            R"({"kind":"FileAcquisition","taskId":"t1","stage":"transfer","outcome":"paused",)"
            R"("message":"Download paused","retryable":true,"etag":"\"v1\"",)"
            R"("lastModified":"Tue, 01 Dec 2026 10:00:00 GMT"})");
  EXPECT_EQ(
      core::write_json(net::serialize_extension_network_error(net::download_cancelled_error("t2"))),
      R"({"kind":"FileAcquisition","taskId":"t2","stage":"transfer","outcome":"cancelled",)"
      R"("message":"Download cancelled","retryable":false})");
}

}  // namespace
