/*
 * These tests cover the step after a download: moving a finished file to its target, or unpacking
 * one matching entry of a zip archive onto it. The fixture writes the source below a temporary
 * data folder, and prepare() runs the request and flattens its result into one line of text to
 * compare. The two modes treat an existing target differently: a move refuses it, while an
 * extraction replaces it. The list of accepted extensions decides which archive entry is taken,
 * and the target's own name supplies that list when the caller gives none.
 */
#include "src/extension_data_download/data_file_preparation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/extension_data_download/data_archive_extraction.h"
#include "tests/support/sparse_zip.h"
#include "tests/support/test_files.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
namespace dl = velquist_lib::commands::extension_data_download;
namespace ext = velquist_lib::commands::extension;
namespace net = velquist_lib::commands::extension_network;
using test_support::ZipBuildEntry;

class DataFilePreparationTest : public ::testing::Test {
 protected:
  ext::ExtensionStorageContext storage() const {
    return {.resolve_plugins_dir = [root = folder_.root()]() -> core::Result<fs::path> {
              return root / "plugins";
            },
            .resolve_refused_places = {}};
  }
  fs::path data() const {
    return folder_.root() / "plugins" / "official" / "my-ext" / "a1" / "data";
  }
  // Creates missing parent folders first, since opening a file for writing does not.
  void put(const std::string& path, const std::string& bytes) const {
    fs::create_directories((data() / path).parent_path());
    test_support::write_bytes(data() / path, bytes);
  }

  // "ok {filename} {size}" or "error {stage} {message}".
  std::string prepare(std::string source, std::string target, bool archive,
                      std::optional<std::string> accept = std::nullopt) const {
    dl::DataFilePreparationRequest request;
    request.instance = {"official", "my-ext", "a1"};
    request.task_id = "t";
    request.source_path = std::move(source);
    request.target_path = std::move(target);
    request.archive = archive;
    request.accept = std::move(accept);
    auto result = dl::prepare_data_file_download(storage(), request);
    if (!result) {
      // Expects a file error; any other alternative of the variant makes std::get throw and fails
      // the test.
      const auto& error = std::get<net::FileAcquisitionError>(result.error());
      return "error " + error.stage + " " + error.message;
    }
    return "ok " + result->filename.value_or("<null>") + " " + std::to_string(result->size);
  }

  test_support::TempFolder folder_{"velquist-data-prepare-"};
};

TEST(AcceptedExtensions, PiecesAreCleanedAndTheTargetNamesTheDefault) {
  // Spaces, the leading dot and capitals are removed, so " .BIN " becomes "bin". The empty piece
  // between the commas and "./x", which still holds a slash, are dropped.
  EXPECT_EQ(dl::parse_accepted_extensions(" .BIN ,onnx,,./x,gguf", "m.dat"),
            (std::vector<std::string>{"bin", "onnx", "gguf"}));
  EXPECT_EQ(dl::parse_accepted_extensions(std::nullopt, "Model.ONNX"),
            (std::vector<std::string>{"onnx"}));
  // A name without a dot gives no extension, so the list is empty; extraction then takes any file.
  EXPECT_TRUE(dl::parse_accepted_extensions(std::nullopt, "README").empty());
  EXPECT_TRUE(dl::parse_accepted_extensions("", ".hidden").empty());
}

TEST_F(DataFilePreparationTest, MovesACandidateWithoutReplacingAnything) {
  put("dl/model.bin", "12345");
  // The accepted list matters only for archives: "zip" does not stop a .bin file from being moved.
  EXPECT_EQ(prepare("dl/model.bin", "models/model.bin", false, "zip"), "ok model.bin 5");
  EXPECT_FALSE(fs::exists(data() / "dl" / "model.bin"));
  // Source and target are the same file here, which counts as done and not as a target that
  // already exists.
  EXPECT_EQ(prepare("models/model.bin", "models/model.bin", false), "ok model.bin 5");

  put("dl/other.bin", "abc");
  EXPECT_EQ(prepare("dl/other.bin", "models/model.bin", false),
            "error storage Failed to prepare downloaded file: Target already exists");
  // A refused move leaves the candidate where it was, so the next request can still use it.
  EXPECT_TRUE(fs::exists(data() / "dl" / "other.bin"));
  EXPECT_EQ(prepare("dl/missing.bin", "models/x.bin", false),
            "error storage Downloaded candidate was not found");
  EXPECT_EQ(prepare("dl/other.bin", "../x.bin", false),
            "error storage Path traversal denied: ../x.bin");
}

TEST_F(DataFilePreparationTest, ExtractsTheFirstAcceptedEntryOverTheTarget) {
  // The order of entries is the test. For "onnx" the folder is skipped, "../evil.onnx" is passed
  // over for its path despite its extension, notes.txt does not match, and big.onnx wins over
  // second.onnx.
  put("m.archive",
      test_support::build_zip({ZipBuildEntry("models/", ""), ZipBuildEntry("../evil.onnx", "bad"),
                               ZipBuildEntry("notes.txt", "read me"),
                               ZipBuildEntry("models/big.onnx", "weights"),
                               ZipBuildEntry("models/second.onnx", "no")}));
  put("Model.ONNX", "old");
  // The reply names the entry without its folder, not the target, and 7 is the length of
  // "weights".
  EXPECT_EQ(prepare("m.archive", "Model.ONNX", true), "ok big.onnx 7");
  EXPECT_EQ(test_support::read_bytes(data() / "Model.ONNX"), "weights");
  EXPECT_TRUE(fs::exists(data() / "m.archive"));
  // No partly unpacked file may remain beside the target.
  EXPECT_FALSE(fs::exists(data() / "Model.ONNX.extracting"));
  // README has no extension, so the first usable file is taken: notes.txt, whose "read me" is also
  // 7 bytes.
  EXPECT_EQ(prepare("m.archive", "README", true), "ok notes.txt 7");
  EXPECT_EQ(prepare("m.archive", "x.bin", true, "gguf"),
            "error validation Zip archive does not contain a matching file");
}

// An archive far larger than any buffer, most of it an entry that is not
// chosen: read in place, it unpacks the entry that matches.
TEST_F(DataFilePreparationTest, AnArchiveLargerThanMemoryWouldHoldUnpacks) {
  fs::create_directories(data());
  constexpr std::uint64_t hole_bytes = 3ULL << 29;  // 1.5 GiB, written as a hole
  test_support::write_sparse_zip(data() / "big.archive", "padding.raw", hole_bytes,
                                 {{"weights.onnx", std::string(20000, 'w') + "end"}});
  // Makes sure the helper really built a file of that size, or the test would pass without proving
  // anything.
  ASSERT_GT(fs::file_size(data() / "big.archive"), hole_bytes);
  // The size is 20,000 letters plus the three of "end", so a cut-off entry would be noticed.
  EXPECT_EQ(prepare("big.archive", "model.onnx", true), "ok weights.onnx 20003");
  EXPECT_EQ(test_support::read_bytes(data() / "model.onnx"), std::string(20000, 'w') + "end");
  fs::remove(data() / "big.archive");
}

TEST_F(DataFilePreparationTest, UnreadableArchivesAreRefused) {
  put("junk.archive", "not a zip at all");
  // Searching from position 0 only makes this a prefix check, which leaves the zip reader's own
  // detail after the colon open.
  EXPECT_EQ(prepare("junk.archive", "a.bin", true).rfind("error archive Invalid zip archive: ", 0),
            0u);
  // Bit 0 of a zip entry's flags marks it as encrypted. Both entries match "bin", and the locked
  // one comes first, so the request fails there and does not move on to open.bin.
  put("locked.archive", test_support::build_zip({ZipBuildEntry("locked.bin", "x").with_flags(1),
                                                 ZipBuildEntry("open.bin", "y")}));
  EXPECT_EQ(prepare("locked.archive", "open.bin", true),
            "error archive Failed to read zip entry 0: encrypted entries are not supported");
  EXPECT_FALSE(fs::exists(data() / "open.bin"));
}

}  // namespace
