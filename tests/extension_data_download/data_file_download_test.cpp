/*
 * These tests run real downloads into a temporary data folder against a scripted local HTTP server
 * and check the reply, the files left on disk and the requests the server saw. Each test first
 * sets answer_, then calls download(); the server's handler logs every request and hands it to
 * answer_, while progress payloads collect in events_. Both logs are shared between threads, so
 * they are touched under lock_. A stop in mid-transfer needs a fixed order: the server sends half
 * and holds, the test waits for that progress, and only then sets the control.
 */
#include "src/extension_data_download/data_file_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "src/extension_files/data_path_placement.h"
#include "src/extension_files/partial_download_metadata.h"
#include "src/extension_http/download_control.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace dl = velquist_lib::commands::extension_data_download;
namespace ext = velquist_lib::commands::extension;
namespace net = velquist_lib::commands::extension_network;
using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;
using shell::test::ServerRequest;

// The Content-Range texts below spell these sizes out: bytes 0-999 are the first half and
// 1000-1999 the rest. Changing either constant means changing those literals too.
constexpr std::size_t full_size = 2000;
constexpr std::size_t first_half = 1000;

std::string resource() {
  std::string bytes;
  // The letters repeat every 26 bytes, and 1000 % 26 is 12, so the second half starts with 'm'
  // while the file starts with 'a'. Bytes appended at the wrong place therefore show up when the
  // contents are compared.
  for (std::size_t i = 0; i < full_size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

class DataFileDownloadTest : public ::testing::Test {
 protected:
  using Answer = std::function<void(ServerConnection&, const ServerRequest&)>;

  DataFileDownloadTest()
      : server_([this](ServerConnection& connection) {
          // One connection may carry several requests; the loop ends when no further request can
          // be read.
          while (auto request = connection.read_request()) {
            {
              // The lock covers only the log entry. The answer runs outside it because it may
              // block on a gate, and the progress callback and the waiting test need the same lock
              // meanwhile.
              std::lock_guard guard(lock_);
              requests_.push_back(*request);
            }
            answer_(connection, *request);
          }
        }) {}

  ext::ExtensionStorageContext storage() const {
    // The root is copied into the lambda, so the resolver does not refer back to the fixture.
    return {.resolve_plugins_dir = [root = folder_.root()]() -> core::Result<fs::path> {
              return root / "plugins";
            },
            .resolve_refused_places = {}};
  }
  // The folders follow the instance that request() names: origin, local id, suffix, then data. The
  // two must be changed together.
  fs::path data_dir() const {
    return folder_.root() / "plugins" / "official" / "my-ext" / "a1" / "data";
  }

  // The default task id is the one stopped_with() sends its control to, so a test that stops a
  // download must keep it.
  dl::DataFileDownloadRequest request(std::string path, std::string task = "task-1") const {
    dl::DataFileDownloadRequest out;
    out.instance = {"official", "my-ext", "a1"};
    out.download_url = server_.url(path);
    out.target_path = "models/model.bin";
    out.task_id = std::move(task);
    out.network_access = net::ExtensionNetworkAccess::unrestricted;
    return out;
  }

  core::Result<dl::ExtensionDataFileResult, net::ExtensionNetworkError> download(
      const dl::DataFileDownloadRequest& request) {
    platform::http::EngineSettings settings;
    settings.proxy = std::string();
    return dl::run_resumable_data_file_download(
        storage(), request,
        [this](const core::Json& payload) {
          // stopped_with() runs the download on another thread, so this callback can fire while
          // the test thread is reading events_.
          std::lock_guard guard(lock_);
          events_.push_back(payload);
          changed_.notify_all();
        },
        std::move(settings));
  }

  // Waits for a progress event that reports at least `bytes`.
  bool saw_downloaded(std::uint64_t bytes) {
    // The predicate scans the whole list under the lock, so an event that came before the wait
    // began still counts. After ten seconds without a match the result is false and the test fails
    // instead of hanging.
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const auto& event : events_)
        if (event["downloadedBytes"].get<std::uint64_t>() >= bytes) return true;
      return false;
    });
  }

  // Serves the first half of the resource and holds the rest back.
  void serve_first_half_then_hold() {
    // The Range header tells the two runs apart: a resumed request gets the second half at once, a
    // fresh one gets half a body and then silence.
    answer_ = [this](ServerConnection& connection, const ServerRequest& request) {
      if (request.header("range")) {
        connection.write(
            shell::test::fixed_response(206, "Partial Content", body_.substr(first_half),
                                        "ETag: \"v1\"\r\nContent-Range: bytes 1000-1999/2000\r\n"));
        return;
      }
      // The header promises 2000 bytes but only 1000 follow, so the client is still expecting data
      // when the control arrives.
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(full_size) +
                       "\r\nETag: \"v1\"\r\n\r\n" + body_.substr(0, first_half));
      // Holding the connection open matters: if it closed here, the download would end as a broken
      // transfer and not through its control.
      server_.gate("rest").wait();
      connection.close();
    };
  }

  // Starts a download, stops it with the given control after exactly the first half, and returns
  // the error it ended with.
  net::FileAcquisitionError stopped_with(net::DownloadControl control) {
    serve_first_half_then_hold();
    auto running =
        std::async(std::launch::async, [this] { return download(request("/model.bin")); });
    // Without this wait the control could land before any byte was received, and the size of the
    // part file would depend on timing.
    EXPECT_TRUE(saw_downloaded(first_half));
    EXPECT_TRUE(net::set_download_control("task-1", control));
    // The result is collected while the server is still holding back, so it can only come from the
    // control and not from the end of the body.
    auto outcome = running.get();
    // Lets the blocked handler go on and close its connection.
    server_.gate("rest").open();
    EXPECT_FALSE(outcome);
    // A download that succeeded has no error to read, so an empty one is returned and the failure
    // is already recorded above.
    if (outcome) return {};
    return std::get<net::FileAcquisitionError>(outcome.error());
  }

  fs::path target() const { return data_dir() / "models" / "model.bin"; }
  fs::path part() const { return ext::part_file_path(target()); }

  test_support::TempFolder folder_{"velquist-data-download-"};
  std::string body_ = resource();
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<core::Json> events_;       // guarded by lock_
  std::vector<ServerRequest> requests_;  // guarded by lock_
  // Called without the lock, so a test may replace it only while no download is running.
  Answer answer_;
  // Declared last on purpose: the handler uses the lock, the log and answer_, so these must be
  // built before the server and destroyed after it.
  ScriptedHttpServer server_;
};

TEST_F(DataFileDownloadTest, PausedDownloadKeepsItsBytesAndResumesWithARangeRequest) {
  const auto paused = stopped_with(net::DownloadControl::pause);
  EXPECT_EQ(paused.outcome, "paused");
  EXPECT_EQ(paused.message, "Download paused");
  EXPECT_TRUE(paused.retryable);
  // The quotes belong to the validator. It is kept exactly as sent, because the resumed request
  // returns it in If-Range.
  EXPECT_EQ(paused.etag, "\"v1\"");
  EXPECT_EQ(fs::file_size(part()), first_half);
  EXPECT_TRUE(fs::exists(ext::partial_metadata_path(part())));
  EXPECT_FALSE(fs::exists(target()));

  // The new task id shows that resuming depends on the part file and metadata beside the target,
  // not on the task that was paused.
  auto resumed = download(request("/model.bin", "task-2"));
  ASSERT_TRUE(resumed) << net::serialize_extension_network_error(resumed.error()).dump();
  EXPECT_EQ(resumed->path, "models/model.bin");
  EXPECT_EQ(resumed->filename, "model.bin");
  EXPECT_EQ(resumed->size, full_size);
  EXPECT_FALSE(resumed->archive);
  EXPECT_EQ(test_support::read_bytes(target()), body_);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(ext::partial_metadata_path(part())));
  std::lock_guard guard(lock_);
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_FALSE(requests_[0].header("range"));
  // The start of the range is the size of the part file, 1000, and the end is left open.
  EXPECT_EQ(requests_[1].header("range"), "bytes=1000-");
  EXPECT_EQ(requests_[1].header("if-range"), "\"v1\"");
  EXPECT_EQ(requests_[1].header("user-agent"), "Velquist/1.0");
  // Progress counts the kept bytes as well: 1000 on disk plus 1000 received gives 2000, not 1000.
  EXPECT_EQ(events_.back()["downloadedBytes"], full_size);
}

TEST_F(DataFileDownloadTest, CancelledDownloadLeavesNoPartOrMetadata) {
  const auto cancelled = stopped_with(net::DownloadControl::cancel);
  EXPECT_EQ(cancelled.outcome, "cancelled");
  EXPECT_EQ(cancelled.message, "Download cancelled");
  EXPECT_FALSE(cancelled.retryable);
  // With the part file deleted there is nothing to resume, so no validator is reported, unlike
  // after a pause.
  EXPECT_FALSE(cancelled.etag);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(ext::partial_metadata_path(part())));
  EXPECT_FALSE(fs::exists(target()));
  // The control is gone once the download has ended, so it does not linger under this task id.
  EXPECT_FALSE(net::read_download_control("task-1"));
}

// A server that streams without end is stopped once the download passes its
// limit, and one that declares more than the limit is refused before a byte
// is written; either way nothing stays on disk.
TEST_F(DataFileDownloadTest, ADownloadPastItsLimitIsRefusedAndLeavesNothing) {
  answer_ = [](ServerConnection& connection, const ServerRequest& request) {
    if (request.target == "/endless") {
      // No Content-Length is given, so the client can notice the limit only by counting bytes as
      // they arrive.
      connection.write("HTTP/1.1 200 OK\r\nETag: \"e\"\r\nConnection: close\r\n\r\n");
      const std::string block(64 * 1024, 'z');
      // The loop ends only when a write fails, which happens once the client has dropped the
      // connection.
      while (connection.write(block)) {
      }
      connection.close();
      return;
    }
    // Only 4096 bytes follow the declared two billion. A client that ignored the declared length
    // would run out of body and report something other than the size limit.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n" +
                     std::string(4096, 'z'));
    connection.close();
  };
  struct Case {
    const char* path;
    std::uint64_t max_bytes;
  };
  // In the first case the limit is 1,048,576 bytes, which is sixteen blocks of 65,536, so the
  // seventeenth block goes past it. The second case relies on the declared length being above
  // max_data_file_bytes.
  for (const Case c : {Case{"/endless", 1 << 20}, Case{"/declared", ext::max_data_file_bytes}}) {
    SCOPED_TRACE(c.path);
    auto limited = request(c.path);
    limited.max_bytes = c.max_bytes;
    auto outcome = download(limited);
    ASSERT_FALSE(outcome);
    const auto& error = std::get<net::FileAcquisitionError>(outcome.error());
    EXPECT_EQ(error.stage, "validation");
    EXPECT_EQ(error.message, "Download is larger than " + std::to_string(c.max_bytes) + " bytes");
    EXPECT_FALSE(error.retryable);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(ext::partial_metadata_path(part())));
    EXPECT_FALSE(fs::exists(target()));
  }
  // The stated default: what a package's whole unpacked content may take.
  EXPECT_EQ(dl::DataFileDownloadRequest{}.max_bytes, 1ULL << 30);
}

TEST_F(DataFileDownloadTest, FollowsTenRedirectsAndRefusesAnEleventh) {
  // /hop/N redirects to /hop/N-1 with a relative location; /hop/0 is the file.
  answer_ = [this](ServerConnection& connection, const ServerRequest& request) {
    // Skips the five characters of "/hop/" to reach the number.
    const int left = std::stoi(request.target.substr(5));
    if (left == 0) {
      connection.write(shell::test::fixed_response(200, "OK", body_));
      return;
    }
    connection.write(shell::test::fixed_response(
        302, "Found", "", "Location: /hop/" + std::to_string(left - 1) + "\r\n"));
  };
  struct Case {
    int hops;
    bool succeeds;
  };
  // The successful case leaves a file at the target, so the failing case after it checks the error
  // and the request count, not the disk.
  for (const Case c : {Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(c.hops);
    {
      std::lock_guard guard(lock_);
      requests_.clear();
    }
    auto outcome = download(request("/hop/" + std::to_string(c.hops)));
    EXPECT_EQ(static_cast<bool>(outcome), c.succeeds);
    if (!outcome) {
      const auto& error = std::get<net::FileAcquisitionError>(outcome.error());
      EXPECT_EQ(error.stage, "transfer");
      EXPECT_EQ(error.message, "Download failed: too many redirects");
      EXPECT_TRUE(error.retryable);
    } else {
      EXPECT_EQ(test_support::read_bytes(target()), body_);
    }
    // This guard lasts to the end of the iteration. It must not be taken before download(), whose
    // server handler needs the same lock.
    std::lock_guard guard(lock_);
    // Both cases make eleven requests. Ten hops ask for /hop/10 down to /hop/0; eleven hops ask
    // for /hop/11 down to /hop/1, and the last redirect is not followed.
    EXPECT_EQ(requests_.size(), 11u);
  }
}

TEST_F(DataFileDownloadTest, RefusesWhatTheNetworkAccessOrSchemeDoesNotAllow) {
  auto denied_request = request("/model.bin");
  denied_request.network_access = net::ExtensionNetworkAccess::deny;
  auto denied = download(denied_request);
  ASSERT_FALSE(denied);
  // A refusal by permission is its own alternative of the error variant; std::get would throw if a
  // FileAcquisitionError came back instead.
  EXPECT_EQ(std::get<net::NetworkPermissionBlocked>(denied.error()).reason,
            "initial-url-not-allowed");

  auto upper = request("/model.bin");
  // The scheme is matched as written, so capital letters are refused even though the scheme is a
  // supported one.
  upper.download_url = "HTTPS://example.test/model.bin";
  auto refused = download(upper);
  ASSERT_FALSE(refused);
  const auto& error = std::get<net::FileAcquisitionError>(refused.error());
  EXPECT_EQ(error.stage, "source-resolution");
  EXPECT_EQ(error.message, "Only HTTP(S) download URLs are supported");
  EXPECT_FALSE(error.retryable);
  std::lock_guard guard(lock_);
  // The denied request pointed at this server, so an empty log shows it was refused before
  // anything was sent.
  EXPECT_TRUE(requests_.empty());
}

// A part file of the resource's first half, with or without its validator,
// met by each kind of answer to the resumed request.
TEST_F(DataFileDownloadTest, ResumeAppendsOnlyToBytesTheServerConfirms) {
  struct Case {
    std::string name;
    bool stored_etag;                     // metadata beside the part file
    std::optional<std::string> etag_arg;  // the caller's validator
    std::string resume_answer;            // to a request with Range
    std::optional<std::string> range;     // the first request's Range
    std::optional<std::string> if_range;  // and its If-Range
    std::optional<std::string> message;   // the failure, or none
    bool part_stays;
  };
  const std::string rest = body_.substr(first_half);
  // Its validator differs from the stored "v1", as for a file that changed on the server since the
  // part was written.
  const std::string whole = shell::test::fixed_response(200, "OK", body_, "ETag: \"v2\"\r\n");
  // In "wrong start" the server answers from byte 0 although 1000 was asked for; appending that
  // would give 3000 bytes. In "unvalidated" nothing vouches for the part, so no Range is sent and
  // the download starts over. In "validator given" the caller's value takes the place of the
  // missing metadata.
  const Case cases[] = {
      {"confirmed", true, std::nullopt,
       shell::test::fixed_response(206, "Partial Content", rest,
                                   "Content-Range: bytes 1000-1999/2000\r\n"),
       "bytes=1000-", "\"v1\"", std::nullopt, false},
      {"changed", true, std::nullopt, whole, "bytes=1000-", "\"v1\"", std::nullopt, false},
      {"wrong start", true, std::nullopt,
       shell::test::fixed_response(206, "Partial Content", body_,
                                   "Content-Range: bytes 0-1999/2000\r\n"),
       "bytes=1000-", "\"v1\"", std::nullopt, false},
      {"not found", true, std::nullopt, shell::test::fixed_response(404, "Not Found", "gone"),
       "bytes=1000-", "\"v1\"", "HTTP 404 Not Found: download failed", true},
      {"unvalidated", false, std::nullopt, whole, std::nullopt, std::nullopt, std::nullopt, false},
      {"validator given", false, "\"v1\"",
       shell::test::fixed_response(206, "Partial Content", rest,
                                   "Content-Range: bytes 1000-1999/2000\r\n"),
       "bytes=1000-", "\"v1\"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case leaves either a finished target or a kept part file, and both would change
    // how this one starts.
    fs::remove_all(data_dir());
    fs::create_directories(target().parent_path());
    test_support::write_bytes(part(), body_.substr(0, first_half));
    if (c.stored_etag) {
      ASSERT_TRUE(ext::write_partial_download_metadata(part(), "\"v1\"", std::nullopt));
    }
    {
      std::lock_guard guard(lock_);
      requests_.clear();
    }
    // The answer refers to this iteration's case, so each iteration must set it again before
    // downloading.
    answer_ = [&](ServerConnection& connection, const ServerRequest& request) {
      connection.write(request.header("range") ? c.resume_answer : whole);
    };
    auto in = request("/model.bin");
    in.etag = c.etag_arg;
    auto outcome = download(in);
    {
      std::lock_guard guard(lock_);
      ASSERT_FALSE(requests_.empty());
      EXPECT_EQ(requests_[0].header("range"), c.range);
      EXPECT_EQ(requests_[0].header("if-range"), c.if_range);
      // Any further request must ask for the whole file; repeating the range would only meet the
      // same unusable answer.
      for (std::size_t i = 1; i < requests_.size(); ++i) EXPECT_FALSE(requests_[i].header("range"));
    }
    EXPECT_EQ(fs::exists(part()), c.part_stays);
    // The metadata shares the fate of the part file, since neither is of use for resuming without
    // the other.
    EXPECT_EQ(fs::exists(ext::partial_metadata_path(part())), c.part_stays);
    if (c.message) {
      ASSERT_FALSE(outcome);
      const auto& error = std::get<net::FileAcquisitionError>(outcome.error());
      EXPECT_EQ(error.message, *c.message);
      EXPECT_TRUE(error.retryable);
      // The 404 body "gone" must not be appended: the part stays at 1000 bytes, not 1004.
      EXPECT_EQ(fs::file_size(part()), first_half);
    } else {
      ASSERT_TRUE(outcome) << net::serialize_extension_network_error(outcome.error()).dump();
      EXPECT_EQ(test_support::read_bytes(target()), body_);
      EXPECT_EQ(outcome->size, full_size);
    }
  }
}

TEST_F(DataFileDownloadTest, AnEmptyBodyIsRefusedAndLeavesNothing) {
  answer_ = [](ServerConnection& connection, const ServerRequest&) {
    connection.write(shell::test::fixed_response(200, "OK", ""));
  };
  auto outcome = download(request("/model.bin"));
  ASSERT_FALSE(outcome);
  const auto json = net::serialize_extension_network_error(outcome.error());
  // The whole object is compared, so an added or missing member fails too. The outcome is null for
  // an ordinary failure, where a pause or cancel puts a word.
  EXPECT_EQ(json, (core::Json{{"kind", "FileAcquisition"},
                              {"taskId", "task-1"},
                              {"stage", "validation"},
                              {"outcome", nullptr},
                              {"message", "Downloaded file is empty"},
                              {"retryable", true}}));
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(DataFileDownloadTest, ZipDownloadIsKeptBesideTheTargetAsAnArchive) {
  answer_ = [this](ServerConnection& connection, const ServerRequest&) {
    connection.write(shell::test::fixed_response(200, "OK", body_));
  };
  // The capital extension still counts and the query is left out of the filename. The body is
  // plain letters, so it is not the content that marks this as an archive.
  auto outcome = download(request("/pack.ZIP?token=x"));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->archive);
  EXPECT_EQ(outcome->path, "models/model.bin.archive");
  EXPECT_EQ(outcome->filename, "pack.ZIP");
  EXPECT_EQ(test_support::read_bytes(ext::suffixed_sibling_path(target(), "archive")), body_);
  // Downloading does not unpack: the target stays absent until the archive is prepared in a
  // separate step.
  EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
