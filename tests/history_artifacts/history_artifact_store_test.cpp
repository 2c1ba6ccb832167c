#include "src/history_artifacts/history_artifact_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/core/base64.h"
#include "src/core/sha256.h"
#include "src/history_artifacts/history_artifact_deletion.h"
#include "src/platform/environment.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

namespace ha = commands::history_artifacts;
namespace fs = std::filesystem;
using core::Json;

const std::string digest(64, 'a');  // 64 lower-case hex digits
const std::string upper_digest(64, 'A');

void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

struct Store {
  RouterTempFolder folder;
  fs::path dir = folder.root() / "ocr-history";
  ha::HistoryArtifactOwner owner;

  ha::HistoryArtifactWriteResult persist(std::string_view bytes,
                                         std::string_view extension = "png") {
    fs::create_directories(dir);
    auto written = ha::persist_history_artifact(owner, dir, bytes, "image/png", extension);
    EXPECT_TRUE(written) << (written ? "" : written.error());
    return written ? *written : ha::HistoryArtifactWriteResult{};
  }
  core::Result<bool> release(std::uint64_t lease, std::string_view locator) {
    auto access = owner.lock();
    auto managed = TRY(ha::resolve_history_artifact_locator(dir, locator));
    return ha::release_write_lease(*access, lease, managed);
  }
};

TEST(HistoryArtifactLocator, ResolvesOnlyContentAddressedNamesDirectlyInTheFolder) {
  struct Case {
    std::string locator;
    std::string expected;  // the managed file name, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"ocr-history/" + digest + ".png", digest + ".png", true},
      {"ocr-history\\" + digest + ".png", digest + ".png", true},
      {"ocr-history//" + digest + ".png/", digest + ".png", true},
      {"ocr-history/" + digest, digest, true},
      {"ocr-history/" + digest + ".tmp", digest + ".tmp", true},
      {"ocr-history/./" + digest + ".png", digest + ".png", true},
      {"./ocr-history/" + digest + ".png", std::string(ha::locator_invalid_text), false},
      {"", std::string(ha::locator_invalid_text), false},
      {"ocr-history", std::string(ha::locator_invalid_text), false},
      {"/ocr-history/" + digest + ".png", std::string(ha::locator_invalid_text), false},
      {"ocr-history/../" + digest + ".png", std::string(ha::locator_invalid_text), false},
      {"C:/ocr-history/" + digest, std::string(ha::locator_invalid_text), false},
      {"ocr-history/sub/" + digest + ".png", std::string(ha::locator_outside_text), false},
      {"OCR-History/" + digest + ".png", std::string(ha::locator_outside_text), false},
      {"ocr-history/" + upper_digest + ".png", std::string(ha::not_content_addressed_text), false},
      {"ocr-history/." + digest + ".1.0.tmp", std::string(ha::not_content_addressed_text), false},
      {"ocr-history/capture.png", std::string(ha::not_content_addressed_text), false},
      // The system would end the name at the NUL.
      {"ocr-history/" + digest + ".png" + std::string(1, '\0') + ".txt",
       std::string(ha::locator_invalid_text), false},
  };
  const fs::path dir = "/data/ocr-history";
  for (const auto& c : cases) {
    auto resolved = ha::resolve_history_artifact_locator(dir, c.locator);
    ASSERT_EQ(resolved.has_value(), c.ok) << c.locator;
    if (c.ok)
      EXPECT_EQ(*resolved, dir / c.expected) << c.locator;
    else
      EXPECT_EQ(resolved.error(), c.expected) << c.locator;
  }
}

TEST(HistoryArtifactLocator, RegularResolutionRefusesMissingFilesFoldersAndLinks) {
  Store store;
  write_bytes(store.dir / (digest + ".png"), "x");
  fs::create_directories(store.dir / (std::string(64, 'b') + ".png"));
  write_bytes(store.folder.root() / "outside.png", "y");
  fs::create_symlink(store.folder.root() / "outside.png",
                     store.dir / (std::string(64, 'c') + ".png"));
  struct Case {
    std::string locator;
    std::string error;  // empty: resolves
  };
  const Case cases[] = {
      {"ocr-history/" + digest + ".png", ""},
      {"ocr-history/" + std::string(64, 'd') + ".png", std::string(ha::file_unavailable_text)},
      {"ocr-history/" + std::string(64, 'b') + ".png", std::string(ha::not_regular_text)},
      {"ocr-history/" + std::string(64, 'c') + ".png", std::string(ha::not_regular_text)},
      {"ocr-history/sub/" + digest, std::string(ha::locator_outside_text)},
  };
  for (const auto& c : cases) {
    auto resolved = ha::resolve_regular_history_artifact(store.dir, c.locator);
    if (c.error.empty())
      EXPECT_TRUE(resolved) << c.locator << ": " << (resolved ? "" : resolved.error());
    else
      EXPECT_EQ(resolved ? "" : resolved.error(), c.error) << c.locator;
  }
}

TEST(HistoryArtifactWrite, MediaTypesChooseTheExtensionExactly) {
  struct Case {
    std::optional<std::string> sent;
    std::string stored;
    std::string extension;
  };
  const Case cases[] = {
      {std::nullopt, "application/octet-stream", "bin"},
      {"image/png", "image/png", "png"},
      {"image/jpeg", "image/jpeg", "jpg"},
      {"audio/mpeg", "audio/mpeg", "mp3"},
      {"audio/wav", "audio/wav", "wav"},
      {"IMAGE/PNG", "IMAGE/PNG", "bin"},
      {"", "", "bin"},
  };
  for (const auto& c : cases) {
    const auto chosen = ha::stored_media_type(c.sent);
    EXPECT_EQ(chosen.media_type, c.stored) << c.sent.value_or("(none)");
    EXPECT_EQ(chosen.extension, c.extension) << c.sent.value_or("(none)");
  }
}

TEST(HistoryArtifactWrite, SameBytesShareOneFileWithTwoLeases) {
  Store store;
  const auto first = store.persist("image bytes");
  const auto second = store.persist("image bytes");
  EXPECT_EQ(first.managed_path, "ocr-history/" + core::sha256_hex("image bytes") + ".png");
  EXPECT_EQ(first.managed_path, second.managed_path);
  EXPECT_EQ(first.content_hash, second.content_hash);
  EXPECT_NE(first.write_lease_id, second.write_lease_id);
  EXPECT_EQ(first.write_lease_id, 1u);
  const auto other_extension = store.persist("image bytes", "bin");
  EXPECT_NE(other_extension.managed_path, first.managed_path);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(store.dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{core::sha256_hex("image bytes") + ".bin",
                                             core::sha256_hex("image bytes") + ".png"}));
  const auto empty = store.persist("");
  EXPECT_EQ(empty.byte_size, 0u);
  EXPECT_EQ(fs::file_size(store.dir / (core::sha256_hex("") + ".png")), 0u);
}

TEST(HistoryArtifactWrite, AWrongFileAtTheNameIsReplacedAndAFolderThereFails) {
  Store store;
  const std::string hash = core::sha256_hex("right");
  struct Case {
    std::string name;
    std::string existing;  // "<dir>" for a folder
    std::string error;     // empty: the right bytes end up there
  };
  const Case cases[] = {
      {"wrong length", "no", ""},
      {"same length, wrong content", "wrung", ""},
      {"a folder", "<dir>", "replace invalid history artifact: "},
  };
  for (const auto& c : cases) {
    const fs::path target = store.dir / (hash + ".png");
    fs::remove_all(target);
    if (c.existing == "<dir>")
      fs::create_directories(target / "inside");
    else
      write_bytes(target, c.existing);
    fs::create_directories(store.dir);
    auto written =
        ha::persist_history_artifact(store.owner, store.dir, "right", "image/png", "png");
    if (c.error.empty()) {
      ASSERT_TRUE(written) << c.name << ": " << written.error();
      EXPECT_EQ(read_bytes(target), "right") << c.name;
    } else {
      ASSERT_FALSE(written) << c.name;
      EXPECT_TRUE(written.error().starts_with(c.error)) << c.name << ": " << written.error();
    }
  }
}

// The new bytes are on disk before the wrong file goes: a replacement that
// cannot even write them leaves the old file as it was.
TEST(HistoryArtifactWrite, AWrongFileStaysWhenItsReplacementCannotBeWritten) {
  Store store;
  const std::string hash = core::sha256_hex("right");
  const fs::path target = store.dir / (hash + ".png");
  fs::create_directories(store.dir);
  write_bytes(target, "wrong");
  // The first staging name this owner takes, made unusable by a folder.
  const fs::path staging =
      store.dir / ("." + hash + "." + std::to_string(platform::current_process_id()) + ".0.tmp");
  fs::create_directories(staging / "inside");
  auto refused = ha::persist_history_artifact(store.owner, store.dir, "right", "image/png", "png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("write history artifact staging file: "))
      << refused.error();
  EXPECT_EQ(read_bytes(target), "wrong");
  fs::remove_all(staging);
  EXPECT_EQ(store.persist("right").content_hash, hash);
  EXPECT_EQ(read_bytes(target), "right");
}

TEST(HistoryArtifactLeases, ReleaseNeedsTheNumberAndItsOwnLocator) {
  Store store;
  const auto written = store.persist("leased");
  const std::string other = "ocr-history/" + digest + ".png";
  struct Step {
    std::uint64_t lease;
    std::string locator;
    std::string expected;  // "true", "false" or the error
  };
  const Step steps[] = {
      {999, written.managed_path, "false"},
      {written.write_lease_id, other, std::string(ha::lease_mismatch_text)},
      {written.write_lease_id, "ocr-history/" + upper_digest,
       std::string(ha::not_content_addressed_text)},
      {written.write_lease_id, written.managed_path, "true"},
      {written.write_lease_id, written.managed_path, "false"},
  };
  for (const auto& step : steps) {
    auto released = store.release(step.lease, step.locator);
    EXPECT_EQ(released ? (*released ? "true" : "false") : released.error(), step.expected)
        << step.lease << " " << step.locator;
  }
}

TEST(HistoryArtifactRecovery, ScanDeletesStagingLeftoversAndListsUnleasedArtifacts) {
  Store store;
  EXPECT_EQ(ha::scan_history_artifacts_at_startup(store.owner, store.dir).value(),
            std::vector<std::string>{})
      << "an absent folder lists nothing";
  const auto leased = store.persist("still leased");
  const std::string staging = "." + digest + ".4242.7.tmp";
  write_bytes(store.dir / staging, "half");
  write_bytes(store.dir / (digest + ".tmp"), "artifact named tmp");
  write_bytes(store.dir / (std::string(64, 'b') + ".png"), "artifact");
  write_bytes(store.dir / "notes.txt", "unrelated");
  write_bytes(store.dir / (upper_digest + ".png"), "upper case");
  fs::create_directories(store.dir / (std::string(64, 'c') + ".png"));

  auto listed = ha::scan_history_artifacts_at_startup(store.owner, store.dir);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"ocr-history/" + digest + ".tmp",
                                               "ocr-history/" + std::string(64, 'b') + ".png"}));
  EXPECT_FALSE(fs::exists(store.dir / staging));
  EXPECT_TRUE(fs::exists(store.dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(store.dir / (upper_digest + ".png")));
  EXPECT_TRUE(fs::exists(store.dir / fs::path(leased.managed_path).filename()));

  write_bytes(store.dir / staging, "half again");
  ASSERT_TRUE(ha::finish_history_artifact_recovery(store.owner));
  EXPECT_EQ(ha::scan_history_artifacts_at_startup(store.owner, store.dir).value(),
            std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(store.dir / staging)) << "after the finish the scan reads nothing";
}

TEST(HistoryArtifactDeletion, LeasedArtifactsStayAndAbsentOnesAreDone) {
  Store store;
  const auto leased = store.persist("leased");
  const auto released = store.persist("released");
  ASSERT_TRUE(store.release(released.write_lease_id, released.managed_path).value());
  struct Case {
    std::string locator;
    bool inactive_only;
    std::string expected;  // the JSON answer, or the error
  };
  const Case cases[] = {
      {leased.managed_path, false, std::string(ha::awaiting_registration_text)},
      {leased.managed_path, true, "false"},
      {released.managed_path, false, "null"},
      {released.managed_path, true, "true"},
      {"ocr-history/" + digest + ".png", false, "null"},
      {"ocr-history/sub/x", true, std::string(ha::locator_outside_text)},
  };
  for (const auto& c : cases) {
    auto deleted =
        ha::delete_history_artifact_file(store.owner, store.dir, c.locator, c.inactive_only);
    EXPECT_EQ(deleted ? deleted->dump() : deleted.error(), c.expected)
        << c.locator << " " << c.inactive_only;
  }
  EXPECT_TRUE(fs::exists(store.dir / fs::path(leased.managed_path).filename()));
  EXPECT_FALSE(fs::exists(store.dir / fs::path(released.managed_path).filename()));
}

TEST(HistoryArtifactDeletion, CaptureIdsAreCheckedBeforeAnyFileWork) {
  struct Case {
    std::string id;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"__all__", ""},
      {"__ALL__", ""},
      {"cap_1-A", ""},
      {std::string(32, 'x'), ""},
      {"", "invalid capture_id length: 0"},
      {std::string(33, 'x'), "invalid capture_id length: 33"},
      {"../x", "invalid capture_id characters"},
      {"a.png", "invalid capture_id characters"},
  };
  for (const auto& c : cases) {
    auto checked = ha::check_capture_id(c.id);
    EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.id;
  }
}

TEST(HistoryArtifactDeletion, AllCapturesRemovesUnleasedPngEntriesOnly) {
  Store store;
  const auto leased = store.persist("leased png");
  write_bytes(store.dir / "cap1.png", "1");
  write_bytes(store.dir / "cap2.PNG", "2");
  write_bytes(store.dir / "keep.jpg", "3");
  write_bytes(store.dir / ".png", "4");
  ASSERT_TRUE(ha::delete_ocr_capture_files(store.owner, store.dir, "cap9"));
  ASSERT_TRUE(ha::delete_ocr_capture_files(store.owner, store.dir, "__all__"));
  EXPECT_FALSE(fs::exists(store.dir / "cap1.png"));
  for (const std::string kept : {"cap2.PNG", "keep.jpg", ".png"})
    EXPECT_TRUE(fs::exists(store.dir / kept)) << kept;
  EXPECT_TRUE(fs::exists(store.dir / fs::path(leased.managed_path).filename()));
}

TEST(HistoryArtifactSize, CountsFilesDirectlyInTheFolder) {
  Store store;
  EXPECT_EQ(ha::ocr_history_size(store.dir).value().count, 0u)
      << "a missing folder is created and empty";
  EXPECT_TRUE(fs::is_directory(store.dir));
  write_bytes(store.dir / "ten.bin", std::string(10, 'x'));
  write_bytes(store.dir / "twenty.bin", std::string(20, 'y'));
  write_bytes(store.dir / "empty.bin", "");
  write_bytes(store.dir / "sub" / "inside.bin", std::string(50, 'z'));
  fs::create_symlink(store.dir / "ten.bin", store.dir / "link.bin");
  const auto size = ha::ocr_history_size(store.dir).value();
  EXPECT_EQ(size.count, 3u);
  EXPECT_EQ(size.bytes, 30u);
}

// Through the router, as the page calls them.
TEST(HistoryArtifactCommands, WriteReleaseRecoverAndFinishThroughTheRouter) {
  RouterHarness router;
  auto call = [&](std::string_view command, Json payload = Json::object()) {
    const Json answer = router.shell.call(command, std::move(payload), "main");
    return answer.value("ok", false) ? answer["value"] : Json{{"failed", answer["value"]}};
  };
  EXPECT_EQ(call("recover_history_artifact_files"), Json::array());
  const Json written =
      call("write_history_artifact", {{"bytes", {137, 80, 78, 71}}, {"mediaType", "image/png"}});
  ASSERT_TRUE(written.contains("managedPath")) << written;
  EXPECT_EQ(written["mediaType"], "image/png");
  EXPECT_EQ(written["byteSize"], 4);
  EXPECT_EQ(written["contentHash"], core::sha256_hex(std::string("\x89PNG", 4)));
  const Json untyped =
      call("write_history_artifact", {{"bytes", Json::array()}, {"mediaType", nullptr}});
  EXPECT_EQ(untyped["mediaType"], "application/octet-stream");
  EXPECT_TRUE(untyped["managedPath"].get<std::string>().ends_with(".bin"));
  EXPECT_EQ(call("recover_history_artifact_files"), Json::array()) << "leased files are not listed";
  EXPECT_EQ(
      call("release_history_artifact_write_lease",
           {{"managedPath", written["managedPath"]}, {"writeLeaseId", written["writeLeaseId"]}}),
      true);
  EXPECT_EQ(call("recover_history_artifact_files"), Json::array({written["managedPath"]}));
  EXPECT_EQ(call("finish_history_artifact_startup_recovery"), nullptr);
  EXPECT_EQ(call("recover_history_artifact_files"), Json::array());
  EXPECT_EQ(call("delete_inactive_history_artifact", {{"managedPath", untyped["managedPath"]}}),
            false);
  EXPECT_EQ(call("get_ocr_history_size"), (Json{{"bytes", 4}, {"count", 2}}));

  struct Refusal {
    std::string command;
    Json payload;
    std::string starts;
  };
  const Refusal refusals[] = {
      {"write_history_artifact",
       {{"bytes", {1, 256}}},
       "invalid args `bytes` for command `write_history_artifact`"},
      {"write_history_artifact",
       {{"bytes", "abc"}},
       "invalid args `bytes` for command `write_history_artifact`"},
      {"write_history_artifact", Json::object(),
       "invalid args `bytes` for command `write_history_artifact`"},
      {"release_history_artifact_write_lease",
       {{"managedPath", "x"}, {"writeLeaseId", -1}},
       "invalid args `writeLeaseId`"},
      {"delete_ocr_capture", {{"captureId", ""}}, "invalid capture_id length: 0"},
      {"delete_history_artifact", {{"managedPath", written["managedPath"]}, {"x", 1}}, ""},
  };
  for (const auto& refusal : refusals) {
    const Json answer = call(refusal.command, refusal.payload);
    if (refusal.starts.empty()) {
      EXPECT_EQ(answer, nullptr) << refusal.command;
      continue;
    }
    ASSERT_TRUE(answer.contains("failed")) << refusal.command << " " << answer;
    EXPECT_TRUE(answer["failed"].get<std::string>().starts_with(refusal.starts))
        << refusal.command << ": " << answer;
  }
}

// The read answers bytes, not JSON: the page gets the stored file exactly.
TEST(HistoryArtifactCommands, ReadAnswersTheStoredBytesOrSaysWhyNot) {
  RouterHarness router;
  auto call = [&](std::string_view command, Json payload) {
    return router.shell.call(command, std::move(payload), "main");
  };
  auto write = [&](Json bytes) {
    return call("write_history_artifact",
                {{"bytes", std::move(bytes)}, {"mediaType", "image/png"}})["value"];
  };
  const Json png = write({137, 80, 78, 71, 0, 255, 10});
  const Json empty = write(Json::array());
  const Json gone = write({1, 2, 3});
  ASSERT_TRUE(gone.contains("managedPath")) << gone;
  ASSERT_TRUE(fs::remove(router.folder.root() / "data" / gone["managedPath"].get<std::string>()));

  struct Case {
    std::string name;
    Json payload;
    std::optional<std::string> bytes;  // the answer's bytes, when it succeeds
    std::string failure;               // the start of the refusal otherwise
  };
  const Case cases[] = {
      {"a stored file",
       {{"managedPath", png["managedPath"]}},
       std::string("\x89PNG\0\xff\n", 7),
       ""},
      {"an empty file", {{"managedPath", empty["managedPath"]}}, std::string(), ""},
      {"backslashes separate too",
       {{"managedPath", "ocr-history\\" + png["managedPath"].get<std::string>().substr(12)}},
       std::string("\x89PNG\0\xff\n", 7),
       ""},
      {"no locator", Json::object(), std::nullopt,
       "invalid args `managedPath` for command `read_history_artifact`"},
      {"upper-case digits",
       {{"managedPath", "ocr-history/" + upper_digest + ".png"}},
       std::nullopt,
       std::string(ha::not_content_addressed_text)},
      {"escaping the folder",
       {{"managedPath", "ocr-history/../" + digest + ".png"}},
       std::nullopt,
       "history artifact"},
      {"a file deleted after it was written",
       {{"managedPath", gone["managedPath"]}},
       std::nullopt,
       std::string(ha::file_unavailable_text)},
      {"a file never written",
       {{"managedPath", "ocr-history/" + digest + ".png"}},
       std::nullopt,
       std::string(ha::file_unavailable_text)},
  };
  for (const auto& c : cases) {
    const Json answer = call("read_history_artifact", c.payload);
    if (c.bytes) {
      ASSERT_EQ(answer.value("ok", false), true) << c.name << ": " << answer;
      ASSERT_TRUE(answer.contains("bytes")) << c.name << ": " << answer;
      auto decoded = core::base64_decode(answer["bytes"].get<std::string>());
      ASSERT_TRUE(decoded) << c.name;
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.name;
      continue;
    }
    EXPECT_EQ(answer.value("ok", true), false) << c.name << ": " << answer;
    EXPECT_TRUE(answer["value"].get<std::string>().starts_with(c.failure))
        << c.name << ": " << answer;
  }
}

// A blocking task that faults (here the folder's resolver throws): the read
// has its own words, the others "task failed: " and the fault's text.
TEST(HistoryArtifactCommands, AFaultingWorkerAnswersInTheCommandsWords) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  install_invoke_handler(builder);
  builder.manage<ha::HistoryArtifactContext>(ha::HistoryArtifactContext{
      []() -> core::Result<fs::path> { throw std::runtime_error("history folder broke"); },
      std::make_shared<ha::HistoryArtifactOwner>()});
  shell::test::Harness harness(std::move(builder), {{"main", "main"}});
  const std::string located = "ocr-history/" + digest + ".png";
  struct Case {
    std::string command;
    Json payload;
    std::string answer;
  };
  const Case cases[] = {
      {"read_history_artifact", {{"managedPath", located}}, "history artifact read worker failed"},
      {"get_ocr_history_size", Json::object(), "task failed: history folder broke"},
      {"write_history_artifact", {{"bytes", {1, 2}}}, "task failed: history folder broke"},
      {"release_history_artifact_write_lease",
       {{"managedPath", located}, {"writeLeaseId", 1}},
       "task failed: history folder broke"},
      {"recover_history_artifact_files", Json::object(), "task failed: history folder broke"},
      {"delete_history_artifact", {{"managedPath", located}}, "task failed: history folder broke"},
      {"delete_inactive_history_artifact",
       {{"managedPath", located}},
       "task failed: history folder broke"},
      {"delete_ocr_capture", {{"captureId", "abc"}}, "task failed: history folder broke"},
  };
  for (const auto& c : cases) {
    const Json answer = harness.call(c.command, c.payload, "main");
    EXPECT_EQ(answer.value("ok", true), false) << c.command << ": " << answer;
    EXPECT_EQ(answer["value"], c.answer) << c.command;
  }
}

}  // namespace
}  // namespace velquist_lib::testing
