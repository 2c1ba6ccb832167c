/*
 * This test drives a download through the page's commands instead of calling the function
 * directly. A scripted server sends a quarter of the file and holds the rest; once the page sees
 * that progress, it pauses the task and gets the paused record as its answer. The same arguments
 * are then sent again, and the server supplies the remainder only if the request carries the right
 * range and validator.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/extension_files/data_files_ipc_fixture.h"
#include "tests/support/scripted_http_server.h"

namespace {

using extension_test::DataFilesIpcTest;
using shell::test::ServerConnection;
using DataFileDownloadIpcTest = DataFilesIpcTest;

// Must match the event name the program emits, or the wait for progress finds nothing.
constexpr std::string_view progress_event = "extension:file-download-progress";

// The download as the page runs it: a progress event, a pause through its
// own command, and the paused record as the rejected value; then the same
// target again, resumed, with the reply's members in their order.
TEST_F(DataFileDownloadIpcTest, PausedThroughItsCommandAndResumedToTheEnd) {
  const std::string body(4000, 'x');
  shell::test::ScriptedHttpServer server([&](ServerConnection& connection) {
    while (auto request = connection.read_request()) {
      // Both headers must be exact. A second run that started over would get the held first answer
      // instead and could not finish from this branch.
      if (request->header("range") == "bytes=1000-" && request->header("if-range") == "\"v1\"") {
        connection.write(
            shell::test::fixed_response(206, "Partial Content", body.substr(1000),
                                        "ETag: \"v1\"\r\nContent-Range: bytes 1000-3999/4000\r\n"));
        continue;
      }
      // Promises 4000 bytes and sends 1000, which keeps the download waiting while the pause
      // command goes through.
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nETag: \"v1\"\r\n\r\n" +
                       body.substr(0, 1000));
      server.gate("rest").wait();
      return;
    }
  });
  // Used for both runs, task id included, so the second also shows that the earlier pause does not
  // stop it again.
  const core::Json download = args({{"downloadUrl", server.url("/dict.bin")},
                                    {"targetPath", "dicts/dict.bin"},
                                    {"taskId", "t1"},
                                    {"networkAccess", {{"mode", "unrestricted"}}}});
  // Listening comes before the download starts; otherwise its first progress event could be
  // missed.
  auto listening = harness_->call("plugin:event|listen", {{"event", progress_event}});
  ASSERT_TRUE(listening["ok"]) << listening;
  auto& page = harness_->page();
  // Returns an id without waiting for the answer, which leaves the page free to send the pause
  // meanwhile.
  const auto id = page.invoke("extension_download_data_file", download);
  auto progress = harness_->next(page, [](const core::Json& m) {
    return shell::test::is_event(m, progress_event) &&
           m["payload"].value("downloadedBytes", 0) == 1000;
  });
  ASSERT_TRUE(progress);
  EXPECT_EQ(call("extension_pause_data_file_download", {{"taskId", "t1"}}), "ok: null");
  // Collected before the gate opens, so the answer comes from the pause and not from the
  // connection ending.
  auto paused = harness_->answer(page, id);
  server.gate("rest").open();
  ASSERT_TRUE(paused);
  // The page's parse sorts members; the order is checked on the reply below.
  EXPECT_EQ(core::write_json((*paused)["value"]),
            R"({"etag":"\"v1\"","kind":"FileAcquisition","message":"Download paused",)"
            R"("outcome":"paused","retryable":true,"stage":"transfer","taskId":"t1"})");
  // The kept part is what makes the next request ask for bytes from 1000 on.
  EXPECT_EQ(std::filesystem::file_size(data() / "dicts" / "dict.bin.part"), 1000u);

  // Compares the raw text because the order of the members counts here, and parsing would lose it.
  EXPECT_THAT(
      raw_value("extension_download_data_file", download),
      testing::HasSubstr(R"("value":{"path":"dicts/dict.bin","filename":"dict.bin","size":4000,)"
                         R"("archive":false,"etag":"\"v1\"","lastModified":null})"));
  EXPECT_EQ(extension_test::read_bytes(data() / "dicts" / "dict.bin"), body);
}

}  // namespace
