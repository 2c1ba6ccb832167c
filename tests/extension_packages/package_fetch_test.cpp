#include "src/extension_packages/package_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "src/extension_packages/package_intake.h"
#include "tests/extension_packages/package_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace {

using namespace package_test;
namespace ext = velquist_lib::commands::extension;
using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;

enum class Answer { whole, no_length, not_found, odd_status, cut };

class PackageFetchTest : public ::testing::Test {
 protected:
  PackageFetchTest()
      : package_(test_support::build_zip(translator_entries("1.0.0"))),
        hash_(ext::hash_package_bytes(package_)),
        server_([this](ServerConnection& connection) {
          auto request = connection.read_request();
          if (!request) return;
          {
            std::lock_guard guard(lock_);
            user_agent_ = request->header("user-agent").value_or("");
          }
          switch (answer_) {
            case Answer::whole:
              connection.write(shell::test::fixed_response(200, "OK", package_));
              break;
            case Answer::no_length:
              connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package_);
              connection.close();
              break;
            case Answer::not_found:
              connection.write(shell::test::fixed_response(404, "Not Found", "gone"));
              break;
            case Answer::odd_status:
              connection.write(shell::test::fixed_response(599, "Odd", "x"));
              break;
            case Answer::cut:
              connection.write(
                  "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size()) +
                  "\r\n\r\n" + package_.substr(0, package_.size() / 2));
              connection.close();
              break;
          }
        }) {}

  core::Result<core::Json> fetch(std::optional<std::string> sha256, std::string url = "") {
    platform::http::EngineSettings settings;
    settings.proxy = std::string();
    return ext::extension_fetch_to_temp(
        folder_.context(), url.empty() ? server_.url("/p.velqext") : url, sha256,
        [this](const core::Json& payload) {
          std::lock_guard guard(lock_);
          events_.push_back(payload);
        },
        std::move(settings));
  }

  // The prepared folders left at the root.
  std::vector<std::string> prepared() const {
    std::vector<std::string> found;
    for (const auto& name : test_support::folder_names(folder_.plugins()))
      if (name.starts_with("_install_")) found.push_back(name);
    return found;
  }

  std::string package_;
  std::string hash_;
  Answer answer_ = Answer::whole;
  std::mutex lock_;
  std::vector<core::Json> events_;
  std::string user_agent_;
  DataFolder folder_;
  ScriptedHttpServer server_;
};

TEST_F(PackageFetchTest, ADownloadWithItsHashIsPreparedWithTwoProgressEvents) {
  // Upper case and padded with blanks: the same digits match.
  std::string upper = hash_;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto reply = fetch("  " + upper + " \t");
  ASSERT_TRUE(reply) << reply.error();
  const std::string temp_id = (*reply)["tempId"].get<std::string>();
  EXPECT_EQ((*reply)["packageHash"], hash_);
  EXPECT_EQ((*reply)["manifestStr"], manifest_text("reverse", "1.0.0"));
  EXPECT_EQ(prepared(), std::vector<std::string>{temp_id});
  EXPECT_EQ(user_agent_, "Velquist/1.0");
  std::lock_guard guard(lock_);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(core::write_json(events_[0]), R"({"localId":")" + temp_id +
                                              R"(","downloadedBytes":0,"totalBytes":)" +
                                              std::to_string(package_.size()) + "}");
  EXPECT_EQ(events_[1]["downloadedBytes"], package_.size());
  EXPECT_EQ(events_[1]["localId"], temp_id);
}

TEST_F(PackageFetchTest, AnAnswerWithoutALengthGivesNoTotal) {
  answer_ = Answer::no_length;
  auto reply = fetch(hash_);
  ASSERT_TRUE(reply) << reply.error();
  std::lock_guard guard(lock_);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_TRUE(events_[0]["totalBytes"].is_null());
  EXPECT_TRUE(events_[1]["totalBytes"].is_null());
}

TEST_F(PackageFetchTest, FailuresLeaveNoPreparedFolder) {
  struct Case {
    const char* label;
    Answer answer;
    std::optional<std::string> sha256;
    std::string url;
    std::string expected_start;
    std::size_t events;
  };
  const std::string other(64, 'a');
  const Case cases[] = {
      {"no hash", Answer::whole, std::nullopt, "",
       "Extension packages installed from the network must include sha256 integrity metadata.", 0},
      {"blank hash", Answer::whole, "   ", "",
       "Extension packages installed from the network must include sha256 integrity metadata.", 0},
      {"another hash", Answer::whole, other, "",
       "SHA256 mismatch: expected " + other + ", got " + hash_, 2},
      {"hash in another notation", Answer::whole, "sha256:" + hash_, "",
       "SHA256 mismatch: expected sha256:" + hash_, 2},
      {"404", Answer::not_found, hash_, "", "HTTP 404 Not Found: download failed", 0},
      {"no standard phrase", Answer::odd_status, hash_, "",
       "HTTP 599 <unknown status code>: download failed", 0},
      {"cut mid-body", Answer::cut, hash_, "", "Download read error: ", 1},
      {"ftp", Answer::whole, hash_, "ftp://127.0.0.1/p.velqext", "Download failed: ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    answer_ = c.answer;
    {
      std::lock_guard guard(lock_);
      events_.clear();
    }
    auto reply = fetch(c.sha256, c.url);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.expected_start)) << reply.error();
    EXPECT_TRUE(prepared().empty());
    std::lock_guard guard(lock_);
    EXPECT_EQ(events_.size(), c.events);
  }
}

}  // namespace
