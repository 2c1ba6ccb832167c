#include "src/updater/update_feed.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/core/base64.h"
#include "src/core/ed25519.h"
#include "src/platform/crypto/ed25519_curve.h"
#include "src/platform/shell_open.h"
#include "src/updater/direct_update_check.h"
#include "src/updater/release_date.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/update_signer.h"

namespace velquist_lib::updater {
namespace {

using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;
using TestSigner = ::test_support::UpdateSigner;

// The feed: a path's status and body, each served as asked.
class Feed {
 public:
  Feed()
      : server_([this](ServerConnection& connection) {
          while (auto request = connection.read_request()) {
            std::pair<int, std::string> answer{404, ""};
            {
              std::lock_guard guard(lock_);
              if (auto found = files_.find(request->target); found != files_.end())
                answer = found->second;
              asked_.push_back(request->target);
            }
            connection.write(shell::test::fixed_response(answer.first, "X", answer.second));
          }
        }) {}

  void put(const std::string& path, int status, std::string body) {
    std::lock_guard guard(lock_);
    files_[path] = {status, std::move(body)};
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<std::string> asked() {
    std::lock_guard guard(lock_);
    return asked_;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::pair<int, std::string>> files_;
  std::vector<std::string> asked_;
  ScriptedHttpServer server_;
};

class UpdateFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::http::EngineSettings settings;
    settings.proxy = std::string();
    auto started = platform::http::TransferEngine::start(std::move(settings));
    ASSERT_TRUE(started);
    engine_ = std::move(*started);
  }

  core::Result<std::optional<OfferedUpdate>> check(const UpdateSigningKey& key) {
    const std::vector<std::string> endpoints{
        feed_.url("/updates/windows/direct/stable/from/{{current_version}}.json"),
        feed_.url("/updates/windows/direct/stable/latest.json")};
    return check_update_feed(
        endpoints, "0.8.0", key,
        http_feed_fetch(*engine_, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  }

  void publish(const std::string& path, const std::string& manifest, const TestSigner& signer) {
    feed_.put(path, 200, manifest);
    feed_.put(path + ".sig", 200, signer.signature_file(manifest));
  }

  TestSigner release_key_{std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)};
  TestSigner other_key_{std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)};
  Feed feed_;
  std::unique_ptr<platform::http::TransferEngine> engine_;
};

const std::string newer =
    R"({"version":"0.9.1","pub_date":"2026-12-01T10:00:00Z","notes":"Faster detection","platforms":{}})";

TEST_F(UpdateFeedTest, ASignedNewerReleaseIsOfferedFromTheVersionAwareManifest) {
  publish("/updates/windows/direct/stable/from/0.8.0.json", newer, release_key_);
  const auto offered = check(release_key_.public_key());
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "0.9.1");
  EXPECT_EQ((*offered)->current_version, "0.8.0");
  EXPECT_EQ((*offered)->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ((*offered)->body, "Faster detection");
  EXPECT_EQ((*offered)->raw_json, core::Json::parse(newer));
  const auto reply = offered_update_reply(7, **offered);
  EXPECT_EQ(reply.dump().substr(0, 52), R"({"rid":7,"currentVersion":"0.8.0","version":"0.9.1",)");
}

TEST_F(UpdateFeedTest, AFeedSignedWithAnotherKeyIsRefused) {
  publish("/updates/windows/direct/stable/from/0.8.0.json", newer, other_key_);
  const auto offered = check(release_key_.public_key());
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error(), "update signature does not verify");
}

TEST_F(UpdateFeedTest, AManifestChangedAfterSigningIsRefused) {
  feed_.put("/updates/windows/direct/stable/from/0.8.0.json", 200, R"({"version":"9.9.9"})");
  feed_.put("/updates/windows/direct/stable/from/0.8.0.json.sig", 200,
            release_key_.signature_file(newer));
  const auto offered = check(release_key_.public_key());
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error(), "update signature does not verify");
}

TEST_F(UpdateFeedTest, TheSameOrAnOlderVersionIsNoUpdate) {
  for (const char* version : {"0.8.0", "0.7.9", "0.8.0-beta.1"}) {
    publish("/updates/windows/direct/stable/from/0.8.0.json",
            std::string(R"({"version":")") + version + "\"}", release_key_);
    const auto offered = check(release_key_.public_key());
    ASSERT_TRUE(offered) << version << ": " << offered.error();
    EXPECT_FALSE(*offered) << version;
  }
}

TEST_F(UpdateFeedTest, AFeedOverTheSizeLimitIsRefused) {
  const std::string huge =
      R"({"version":"1.0.0","notes":")" + std::string(manifest_size_limit, 'x') + "\"}";
  publish("/updates/windows/direct/stable/from/0.8.0.json", huge, release_key_);
  feed_.put("/updates/windows/direct/stable/latest.json", 500, "");
  const auto offered = check(release_key_.public_key());
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error(), "update feed " +
                                 feed_.url("/updates/windows/direct/stable/latest.json") +
                                 " answered HTTP 500");
  const auto asked = feed_.asked();
  EXPECT_EQ(
      std::count(asked.begin(), asked.end(), "/updates/windows/direct/stable/from/0.8.0.json.sig"),
      0);
}

TEST_F(UpdateFeedTest, NoContentMeansNoUpdateAndAMissingManifestFallsToLatest) {
  feed_.put("/updates/windows/direct/stable/from/0.8.0.json", 204, "");
  auto offered = check(release_key_.public_key());
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_FALSE(*offered);
  feed_.put("/updates/windows/direct/stable/from/0.8.0.json", 404, "");
  publish("/updates/windows/direct/stable/latest.json", newer, release_key_);
  offered = check(release_key_.public_key());
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "0.9.1");
}

// The offered update's installer: fetched, checked and kept for one page, then
// written user-only and started; nothing unchecked is kept or started.
class UpdateInstallTest : public UpdateFeedTest {
 protected:
  void SetUp() override {
    UpdateFeedTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("velquist-updates-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    runtime_.key = release_key_.public_key();
    runtime_.current_version = "0.8.0";
    runtime_.update_folder = folder_;
    runtime_.install_mode = "passive";
    runtime_.engine = std::move(engine_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Publishes a manifest offering 0.9.1 whose installer at `path` carries
  // `signature`; answers the page's resource id of the offered update.
  std::uint32_t offer(const std::string& path, const std::string& signature) {
    const std::string manifest =
        core::Json{{"version", "0.9.1"},
                   {"platforms",
                    {{"windows-x86_64",
                      {{"url", feed_.url(path)}, {"signature", core::base64_encode(signature)}}}}}}
            .dump();
    publish("/updates/windows/direct/stable/from/0.8.0.json", manifest, release_key_);
    auto checked = run_update_check(runtime_, endpoints(), "main");
    EXPECT_TRUE(checked) << checked.error();
    return checked ? (*checked)["rid"].get<std::uint32_t>() : 0;
  }

  std::vector<std::string> endpoints() const {
    return {feed_.url("/updates/windows/direct/stable/from/{{current_version}}.json"),
            feed_.url("/updates/windows/direct/stable/latest.json")};
  }

  std::vector<core::Json> installs_since(std::size_t before) const {
    std::vector<core::Json> installs;
    const auto requests = platform::standin_open_requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].value("op", "") == "install") installs.push_back(requests[i]);
    }
    return installs;
  }

  std::filesystem::path folder_;
  UpdaterRuntime runtime_;
};

const std::string installer_bytes =
    std::string("MZ\x90 the 0.9.1 installer ") + std::string(70000, 'i');

TEST_F(UpdateInstallTest,
       ASignedInstallerIsDownloadedWithItsProgressThenWrittenUserOnlyAndStarted) {
  feed_.put("/download/Velquist_0.9.1_x64_en-US.msi", 200, installer_bytes);
  const std::uint32_t rid =
      offer("/download/Velquist_0.9.1_x64_en-US.msi", release_key_.signature_file(installer_bytes));
  std::optional<std::uint64_t> announced;
  std::size_t arrived = 0;
  const auto downloaded = download_offered_update(
      runtime_, "main", rid,
      FetchProgress{[&](std::optional<std::uint64_t> length) { announced = length; },
                    [&](std::size_t length) { arrived += length; }},
      std::chrono::seconds(10));
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(announced, installer_bytes.size());
  EXPECT_EQ(arrived, installer_bytes.size());

  const std::size_t before = platform::standin_open_requests().size();
  ASSERT_TRUE(install_downloaded_update(runtime_, "main", rid));
  const std::filesystem::path written = folder_ / "Velquist_0.9.1_x64_en-US.msi";
  EXPECT_EQ(installs_since(before),
            (std::vector<core::Json>{{{"op", "install"},
                                      {"path", written.string()},
                                      {"arguments", {"/passive", "/norestart"}}}}));
  std::ifstream file(written, std::ios::binary);
  std::string content(installer_bytes.size() + 1, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  EXPECT_EQ(content, installer_bytes);
  struct stat file_mode {
  }, folder_mode{};
  ASSERT_EQ(::stat(written.c_str(), &file_mode), 0);
  ASSERT_EQ(::stat(folder_.c_str(), &folder_mode), 0);
  EXPECT_EQ(file_mode.st_mode & 0777, 0600U);
  EXPECT_EQ(folder_mode.st_mode & 0777, 0700U);
}

TEST_F(UpdateInstallTest, AnInstallerThatDoesNotVerifyIsNeitherKeptNorStarted) {
  struct Case {
    const char* name;
    std::string path;
    std::string served;
    std::string signature;
    std::string error;
  };
  const std::string tampered = installer_bytes + "and something added on the way";
  const Case cases[] = {
      {"signed with another key", "/download/setup.exe", installer_bytes,
       other_key_.signature_file(installer_bytes), "update signature does not verify"},
      {"changed after signing", "/download/setup.exe", tampered,
       release_key_.signature_file(installer_bytes), "update signature does not verify"},
      {"no signature file", "/download/setup.exe", installer_bytes, "not a signature",
       "update signature is not a minisign signature file"},
      {"not an installer", "/download/setup.sh", installer_bytes,
       release_key_.signature_file(installer_bytes),
       "update download is not an .msi or .exe installer: " + feed_.url("/download/setup.sh")},
      {"a name that leaves the folder", "/download/..%2F..%2Fsetup.exe", installer_bytes,
       release_key_.signature_file(installer_bytes),
       "update download is not an .msi or .exe installer: " +
           feed_.url("/download/..%2F..%2Fsetup.exe")},
  };
  const std::size_t before = platform::standin_open_requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_.put(c.path, 200, c.served);
    const std::uint32_t rid = offer(c.path, c.signature);
    const auto downloaded =
        download_offered_update(runtime_, "main", rid, {}, std::chrono::seconds(10));
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.error);
    const auto installed = install_downloaded_update(runtime_, "main", rid);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update " + std::to_string(rid) + " has not been downloaded");
  }
  EXPECT_TRUE(installs_since(before).empty());
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

TEST_F(UpdateInstallTest, OnlyThePageTheUpdateWasOfferedToCanDownloadIt) {
  feed_.put("/download/setup.exe", 200, installer_bytes);
  const std::uint32_t rid =
      offer("/download/setup.exe", release_key_.signature_file(installer_bytes));
  for (const auto& [page, id] : {std::pair<std::string, std::uint32_t>{"translation", rid},
                                 std::pair<std::string, std::uint32_t>{"main", rid + 100}}) {
    const auto downloaded =
        download_offered_update(runtime_, page, id, {}, std::chrono::seconds(10));
    ASSERT_FALSE(downloaded) << page;
    EXPECT_EQ(downloaded.error(), "no offered update has the resource id " + std::to_string(id));
  }
  const std::string manifest = R"({"version":"0.9.2"})";
  publish("/updates/windows/direct/stable/from/0.8.0.json", manifest, release_key_);
  auto checked = run_update_check(runtime_, endpoints(), "main");
  ASSERT_TRUE(checked) << checked.error();
  const auto downloaded = download_offered_update(
      runtime_, "main", (*checked)["rid"].get<std::uint32_t>(), {}, std::chrono::seconds(10));
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "update manifest names no download for windows-x86_64");
}

// The program's own curve, which the Windows build verifies with, agrees
// with OpenSSL on signatures made for random keys and messages and on every
// one-bit change to them.
TEST(Ed25519Curve, AgreesWithOpenSslOnGoodAndChangedSignatures) {
  const platform::crypto::Sha512 sha512 = [](std::string_view data) {
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha512(), nullptr);
    return digest;
  };
  for (int round = 0; round < 12; ++round) {
    const TestSigner signer(std::string(8, static_cast<char>(round)));
    const auto key = signer.public_key();
    const std::string message =
        "update manifest " + std::string(static_cast<std::size_t>(round * 37), 'm');
    const std::string signature = signer.sign(message);
    ASSERT_TRUE(platform::crypto::ed25519_verify_with(key.public_key, message, signature, sha512))
        << round;
    for (std::size_t bit = static_cast<std::size_t>(round); bit < 512; bit += 41) {
      std::string changed = signature;
      changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_EQ(platform::crypto::ed25519_verify_with(key.public_key, message, changed, sha512),
                core::ed25519_verify(key.public_key, message, changed).value_or(true))
          << round << " bit " << bit;
    }
    EXPECT_FALSE(
        platform::crypto::ed25519_verify_with(key.public_key, message + "!", signature, sha512));
  }
}

TEST(ReleaseDate, APublicationTimeReachesThePageInRegularRfc3339Form) {
  struct Case {
    const char* given;
    std::optional<std::string> regular;  // none: refused
  };
  const Case cases[] = {
      {"2026-12-01T10:00:00Z", "2026-12-01T10:00:00Z"},
      {"2026-12-01t10:00:00z", "2026-12-01T10:00:00Z"},
      {"2026-12-01T10:00:00.250+00:00", "2026-12-01T10:00:00.250Z"},
      {"2026-12-01T10:00:00-05:30", "2026-12-01T10:00:00-05:30"},
      {"2024-02-29T23:59:60Z", "2024-02-29T23:59:60Z"},
      {"2026-02-29T10:00:00Z", std::nullopt},
      {"2026-13-01T10:00:00Z", std::nullopt},
      {"2026-12-01 10:00:00Z", std::nullopt},
      {"2026-12-01T10:00:00", std::nullopt},
      {"2026-12-01T10:00:00+05:30:15", std::nullopt},
      {"2026-12-01T10:00:00.Z", std::nullopt},
      {"Dec 1, 2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = rfc3339_release_date(c.given);
    if (c.regular) {
      ASSERT_TRUE(read) << c.given << ": " << read.error();
      EXPECT_EQ(*read, *c.regular) << c.given;
    } else {
      ASSERT_FALSE(read) << c.given;
      EXPECT_EQ(read.error(),
                std::string("update manifest pub_date is not an RFC 3339 time: ") + c.given);
    }
  }
}

TEST_F(UpdateFeedTest, AManifestWhosePublicationTimeIsNotATimeIsRefused) {
  publish("/updates/windows/direct/stable/from/0.8.0.json",
          R"({"version":"0.9.1","pub_date":"last Tuesday"})", release_key_);
  const auto offered = check(release_key_.public_key());
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error(), "update manifest pub_date is not an RFC 3339 time: last Tuesday");
}

TEST(DirectUpdaterRequest, TheRequestMustMatchTheBuildAndTheFeedLayout) {
  const std::string base = "https://download.velquist.example/updates/windows/direct/stable/";
  const std::string aware = base + "from/{{current_version}}.json";
  const std::string latest = base + "latest.json";
  struct Case {
    const char* what;
    DirectUpdaterCheckRequest request;
    const char* error;
  };
  const Case cases[] = {
      {"capital platform",
       {"Windows", "stable", {aware, latest}},
       "unsupported updater platform: Windows"},
      {"unknown track",
       {"windows", "nightly", {aware, latest}},
       "unsupported updater track: nightly"},
      {"one endpoint",
       {"windows", "stable", {aware}},
       "direct updater check requires exactly two endpoints"},
      {"three endpoints",
       {"windows", "stable", {aware, latest, latest}},
       "direct updater check requires exactly two endpoints"},
      {"reversed",
       {"windows", "stable", {latest, aware}},
       "first updater endpoint must be the version-aware from/{{current_version}} manifest"},
      {"other track",
       {"windows",
        "stable",
        {"https://h/updates/windows/direct/beta/from/{{current_version}}.json", latest}},
       "updater endpoint does not match selected dimension: "
       "https://h/updates/windows/direct/beta/from/{{current_version}}.json"},
      {"http",
       {"windows",
        "stable",
        {"http://h/updates/windows/direct/stable/from/{{current_version}}.json", latest}},
       "updater endpoints must use https in release builds"},
  };
  for (const Case& c : cases) {
    const auto checked = direct_check_endpoints(c.request, "com.velquist");
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), c.error) << c.what;
  }
  const auto development =
      direct_check_endpoints({"windows", "stable", {aware, latest}}, "com.velquist.dev");
  ASSERT_FALSE(development);
  EXPECT_EQ(development.error(), "direct updater is unavailable for this application identity");
  const auto encoded = direct_check_endpoints(
      {"windows", "stable", {base + "from/%7B%7Bcurrent_version%7D%7D.json", latest}},
      "com.velquist");
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ((*encoded)[0], base + "from/%7B%7Bcurrent_version%7D%7D.json");
  const auto plain = direct_check_endpoints({"windows", "stable", {aware, latest}}, "com.velquist");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)[0], base + "from/%7B%7Bcurrent_version%7D%7D.json");
}

}  // namespace
}  // namespace velquist_lib::updater
