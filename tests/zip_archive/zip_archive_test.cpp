#include "src/zip_archive/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/test_locations.h"
#include "tests/support/zip_builder.h"
#include "tests/zip_archive/deflate64_writer.h"
#include "tests/zip_archive/library_encoders.h"

namespace {

namespace zip = velquist_lib::zip_archive;
using test_support::build_zip;
using test_support::ZipBuildEntry;
using test_support::ZipBuildOptions;
using zip_test::Deflate64Writer;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "ok: <content>" or "open: <error>" / "read: <error>" for the first entry.
std::string read_first(const std::string& archive, zip::ZipLimits limits = {}) {
  auto opened = zip::ZipArchive::open(as_bytes(archive), limits);
  if (!opened) return "open: " + opened.error();
  if (opened->size() == 0) return "empty";
  auto content = opened->read(0);
  if (!content) return "read: " + content.error();
  return "ok: " + *content;
}

// Words without long runs, so zlib never writes a 258-byte match: the same
// stream then means the same under deflate64.
std::string sample_text(std::size_t words) {
  static const char* vocabulary[] = {"river", "stone", "lamp",  "quiet",  "window", "seven",
                                     "amber", "north", "paper", "violet", "drum",   "cloud"};
  std::mt19937 random(7);
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    text += vocabulary[random() % 12];
    text += (random() % 9 == 0) ? ".\n" : " ";
  }
  return text;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

ZipBuildEntry coded_entry(std::string content, std::uint16_t method, std::string stream,
                          std::uint16_t flags = 0) {
  return ZipBuildEntry("e", std::move(content), method)
      .with_compressed(std::move(stream))
      .with_flags(flags);
}

ZipBuildEntry deflate64_entry(std::string name, std::string content, std::string stream) {
  return ZipBuildEntry(std::move(name), std::move(content), zip::method_deflate64)
      .with_compressed(std::move(stream));
}

TEST(ZipArchiveTest, EntriesExtractByteExactWithEachMethod) {
  const std::string text = sample_text(4000);
  const std::string noise = random_bytes(40000, 1);
  struct Case {
    const char* label;
    ZipBuildEntry entry;
  };
  const Case cases[] = {
      {"stored", ZipBuildEntry("a.txt", "plain bytes", zip::method_stored)},
      {"stored empty", ZipBuildEntry("empty", "", zip::method_stored)},
      {"deflate", ZipBuildEntry("t.txt", text)},
      {"deflate empty", ZipBuildEntry("e.txt", "")},
      {"deflate64 long length (code 285)",
       deflate64_entry(
           "r", repeated("abc", 101),
           Deflate64Writer().begin_fixed(true).literals("abc").match(300, 3).end_block().finish())},
      // 40000 bytes, then a copy from their start and one from their middle.
      {"deflate64 distance beyond 32 KiB (codes 30, 31)",
       deflate64_entry("far", noise + noise.substr(0, 1000) + noise.substr(20000, 70),
                       Deflate64Writer()
                           .begin_fixed(true)
                           .literals(noise)
                           .match(1000, 40000)
                           .match(70, 41000 - 20000)
                           .end_block()
                           .finish())},
      {"deflate64 over two fixed blocks, copying across them",
       deflate64_entry("two", "hello hello",
                       Deflate64Writer()
                           .begin_fixed(false)
                           .literals("hello ")
                           .end_block()
                           .begin_fixed(true)
                           .match(5, 6)
                           .end_block()
                           .finish())},
      {"deflate64 stored blocks",
       deflate64_entry("s", "first|second",
                       Deflate64Writer().stored("first|", false).stored("second", true).finish())},
      {"deflate64 dynamic blocks (zlib's stream without long matches)",
       deflate64_entry("d", text, test_support::raw_deflate(text))},
      {"bzip2", coded_entry(text, zip::method_bzip2, zip_test::bzip2(text))},
      {"bzip2 empty", coded_entry("", zip::method_bzip2, zip_test::bzip2(""))},
      {"lzma with its end marker",
       coded_entry(text, zip::method_lzma, zip_test::zip_lzma(text), 0x0002)},
      {"lzma ended by the recorded size",
       coded_entry(noise, zip::method_lzma, zip_test::zip_lzma(noise))},
      {"xz", coded_entry(text, zip::method_xz, zip_test::xz(text))},
      {"zstd", coded_entry(text, zip::method_zstd, zip_test::zstd(text))},
      {"zstd of noise", coded_entry(noise, zip::method_zstd, zip_test::zstd(noise))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_first(build_zip({c.entry})), "ok: " + c.entry.content);
  }
}

// The archive as a source that notes every read once extraction begins.
class RecordingSource final : public zip::ZipSource {
 public:
  explicit RecordingSource(std::string bytes)
      : bytes_(std::move(bytes)), inner_(zip::memory_zip_source(as_bytes(bytes_))) {}
  std::uint64_t size() const override { return inner_->size(); }
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (recording) reads.push_back(out.size());
    return inner_->read_at(offset, out);
  }
  bool recording = false;
  std::vector<std::size_t> reads;

 private:
  std::string bytes_;
  std::shared_ptr<zip::ZipSource> inner_;
};

TEST(ZipArchiveTest, AnEntryIsStreamedThroughItsBufferBothWays) {
  const std::string text = sample_text(30000);
  const std::string noise = random_bytes(100000, 3);
  struct Case {
    const char* label;
    ZipBuildEntry entry;
  };
  const Case cases[] = {
      {"stored", ZipBuildEntry("s", noise, zip::method_stored)},
      {"deflate", ZipBuildEntry("d", text)},
      {"deflate64", deflate64_entry("d64", text, test_support::raw_deflate(text))},
      {"bzip2", coded_entry(text, zip::method_bzip2, zip_test::bzip2(text))},
      {"lzma", coded_entry(noise, zip::method_lzma, zip_test::zip_lzma(noise))},
      {"xz", coded_entry(text, zip::method_xz, zip_test::xz(text))},
      {"zstd", coded_entry(noise, zip::method_zstd, zip_test::zstd(noise))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = std::make_shared<RecordingSource>(build_zip({c.entry}));
    auto archive = zip::ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error();
    source->recording = true;
    std::string out;
    std::size_t largest_piece = 0;
    ASSERT_TRUE(archive->extract(0, [&](std::span<const std::uint8_t> piece) -> core::Status {
      largest_piece = std::max(largest_piece, piece.size());
      out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return {};
    }));
    EXPECT_EQ(out, c.entry.content);
    EXPECT_LE(largest_piece, zip::stream_buffer_bytes);
    std::size_t read = 0;
    for (std::size_t each : source->reads) {
      EXPECT_LE(each, zip::stream_buffer_bytes);
      read += each;
    }
    // The local header, then the compressed bytes once.
    const std::uint64_t compressed = archive->entry(0).compressed_size;
    EXPECT_LE(read, compressed + 30 + c.entry.name.size());
    EXPECT_GE(read, compressed);
    EXPECT_GT(source->reads.size(), 2u) << "in pieces, not at once";
  }
}

TEST(ZipArchiveTest, RefusesEntriesThatDoNotHoldTogether) {
  const std::string text = sample_text(200);
  const std::string deflated = test_support::raw_deflate(text);
  struct Case {
    const char* label;
    ZipBuildEntry entry;
    const char* expected;
  };
  const Case cases[] = {
      {"CRC mismatch", ZipBuildEntry("a", text).with_crc32(1234), "read: CRC-32 mismatch"},
      {"stored CRC mismatch", ZipBuildEntry("a", "abc", 0).with_crc32(0), "read: CRC-32 mismatch"},
      {"encrypted", ZipBuildEntry("a", text).with_flags(1),
       "read: encrypted entries are not supported"},
      {"bzip2 of garbage", coded_entry(text, zip::method_bzip2, std::string(40, 'B')),
       "read: damaged compressed data"},
      {"bzip2 cut short", coded_entry(text, zip::method_bzip2, zip_test::bzip2(text).substr(0, 60)),
       "read: damaged compressed data"},
      {"bzip2 more than recorded",
       coded_entry(text, zip::method_bzip2, zip_test::bzip2(text + text)),
       "read: entry is larger than its recorded size"},
      {"lzma without its properties", coded_entry(text, zip::method_lzma, "\x09\x14\x05"),
       "read: damaged compressed data"},
      {"lzma cut short",
       coded_entry(text, zip::method_lzma, zip_test::zip_lzma(text).substr(0, 80), 0x0002),
       "read: damaged compressed data"},
      {"xz of garbage", coded_entry(text, zip::method_xz, std::string(40, 'X')),
       "read: damaged compressed data"},
      {"xz more than recorded", coded_entry(text, zip::method_xz, zip_test::xz(text + "!")),
       "read: entry is larger than its recorded size"},
      {"zstd cut short", coded_entry(text, zip::method_zstd, zip_test::zstd(text).substr(0, 30)),
       "read: damaged compressed data"},
      {"zstd more than recorded", coded_entry(text, zip::method_zstd, zip_test::zstd(text + "!")),
       "read: entry is larger than its recorded size"},
      {"implode (method 6) is not taken", ZipBuildEntry("a", text, 6).with_compressed("x"),
       "read: unsupported compression method 6"},
      {"unknown method", ZipBuildEntry("a", text, 77).with_compressed("x"),
       "read: unsupported compression method 77"},
      {"local name differs", ZipBuildEntry("a", text).with_local_name("b"),
       "read: damaged local header"},
      {"more than recorded", ZipBuildEntry("a", text).with_uncompressed_size(10),
       "read: entry is larger than its recorded size"},
      {"less than recorded", ZipBuildEntry("a", text).with_uncompressed_size(text.size() + 1),
       "read: entry is shorter than its recorded size"},
      {"stored sizes differ", ZipBuildEntry("a", "abc", 0).with_uncompressed_size(2),
       "read: entry is larger than its recorded size"},
      {"deflate stream cut short",
       ZipBuildEntry("a", text).with_compressed(deflated.substr(0, deflated.size() / 2)),
       "read: damaged compressed data"},
      {"deflate stream of garbage",
       ZipBuildEntry("a", text).with_compressed(std::string(64, '\xff')),
       "read: damaged compressed data"},
      {"deflate64 stream cut short",
       deflate64_entry("a", text, deflated.substr(0, deflated.size() / 2)),
       "read: damaged compressed data"},
      {"deflate64 reserved block type", deflate64_entry("a", "x", std::string(1, '\x07')),
       "read: damaged compressed data"},
      {"deflate64 distance before the start",
       deflate64_entry(
           "a", "abc",
           Deflate64Writer().begin_fixed(true).literals("ab").match(3, 5).end_block().finish()),
       "read: damaged compressed data"},
      {"deflate64 more than recorded",
       ZipBuildEntry("a", "abcabcabc", 9)
           .with_compressed(Deflate64Writer()
                                .begin_fixed(true)
                                .literals("abc")
                                .match(300, 3)
                                .end_block()
                                .finish()),
       "read: entry is larger than its recorded size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_first(build_zip({c.entry})), c.expected);
  }
}

TEST(ZipArchiveTest, RefusesArchivesThatAreNotZipOrAreDamaged) {
  const std::string good = build_zip({ZipBuildEntry("a", "x")});
  std::string bad_count = good;
  // The end record's entry counts (offsets 8 and 10 from its start).
  bad_count[bad_count.size() - 22 + 8] = '\x50';
  bad_count[bad_count.size() - 22 + 10] = '\x50';
  std::string bad_offset = good;
  bad_offset[bad_offset.size() - 22 + 16] = '\x7f';
  std::string bad_signature = good;
  bad_signature[good.find("PK\x01\x02") + 1] = 'Q';
  std::string bad_local = good;
  bad_local[1] = 'Q';
  struct Case {
    const char* label;
    std::string archive;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", "open: not a zip archive (no end of central directory record)"},
      {"text", "just some text that is long enough to search",
       "open: not a zip archive (no end of central directory record)"},
      {"cut end record", good.substr(0, good.size() - 1),
       "open: not a zip archive (no end of central directory record)"},
      {"entry count beyond the directory", bad_count, "open: damaged central directory"},
      {"directory beyond the archive", bad_offset, "open: damaged central directory"},
      {"directory header signature", bad_signature, "open: damaged central directory"},
      {"local header signature", bad_local, "read: damaged local header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_first(c.archive), c.expected);
  }
}

TEST(ZipArchiveTest, ReadsZip64CommentsAndTheCentralDirectoryOrder) {
  const std::vector<ZipBuildEntry> entries = {
      ZipBuildEntry("first", "1"), ZipBuildEntry("second", "22", 0), ZipBuildEntry("first", "333")};
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "zip64" : "plain");
    ZipBuildOptions options;
    options.zip64 = zip64;
    options.comment = "a comment PK\x05\x06";
    options.central_order = {2, 1, 0};
    const std::string archive = build_zip(entries, options);
    auto opened = zip::ZipArchive::open(as_bytes(archive));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(opened->size(), 3u);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < opened->size(); ++i) {
      seen.push_back(opened->entry(i).raw_name + "=" + opened->read(i).value_or("?"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first=333", "second=22", "first=1"}));
    EXPECT_EQ(opened->find("first"), 0u);
    EXPECT_EQ(opened->find("First"), std::nullopt);
  }
}

TEST(ZipArchiveTest, RefusesArchivesThatExpandBeyondTheLimits) {
  const std::string zeros(5 << 20, '\0');
  zip::ZipLimits small;
  small.max_total_uncompressed_bytes = 1000;
  struct Case {
    const char* label;
    std::vector<ZipBuildEntry> entries;
    zip::ZipLimits limits;
    const char* expected;
  };
  const Case cases[] = {
      {"deflated zeros far over the ratio",
       {ZipBuildEntry("bomb", zeros)},
       {},
       "open: entry 0 expands more than 200 times its compressed size"},
      {"a small entry may compress well",
       {ZipBuildEntry("zeros", std::string(1 << 20, '\0'))},
       {},
       nullptr},
      {"total of two entries over the limit",
       {ZipBuildEntry("a", std::string(600, 'a'), 0), ZipBuildEntry("b", std::string(600, 'b'), 0)},
       small,
       "open: archive expands beyond 1000 bytes"},
      {"a declared size that lies low is caught while reading",
       {ZipBuildEntry("a", std::string(4000, 'a')).with_uncompressed_size(900)},
       small,
       "read: entry is larger than its recorded size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string result = read_first(build_zip(c.entries), c.limits);
    if (c.expected)
      EXPECT_EQ(result, c.expected);
    else
      EXPECT_TRUE(result.starts_with("ok: ")) << result.substr(0, 80);
  }
}

TEST(ZipArchiveTest, EnclosedNamesKeepEveryEntryInsideTheFolder) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<Parts> expected;
  };
  const Case cases[] = {
      {"manifest.json", Parts{"manifest.json"}},
      {"locales/en.json", Parts{"locales", "en.json"}},
      {"locales\\zh-CN.json", Parts{"locales", "zh-CN.json"}},
      {"./a//b/", Parts{"a", "b"}},
      {"a/../b", Parts{"b"}},
      {"a/b/../../c", Parts{"c"}},
      {"../escape.txt", std::nullopt},
      {"a/../../escape.txt", std::nullopt},
      {"..\\escape.txt", std::nullopt},
      {"/abs.txt", std::nullopt},
      {"\\abs.txt", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"C:x.txt", std::nullopt},
      {"a/file.txt:stream", std::nullopt},
      {"CON", std::nullopt},
      {"dir/nul.txt", std::nullopt},
      {"Com1", std::nullopt},
      {"lpt9.log", std::nullopt},
      {"COM0", Parts{"COM0"}},
      {"console", Parts{"console"}},
      {"dir/name.", std::nullopt},
      {"dir/name ", std::nullopt},
      {"...", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zip::enclosed_name(c.name), c.expected);
  }
  EXPECT_EQ(zip::enclosed_name(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(ZipArchiveTest, TellsDirectoriesAndUnixLinks) {
  const auto entry_of = [](std::string name, std::uint32_t unix_mode) {
    auto archive_bytes = build_zip({ZipBuildEntry(std::move(name), "x").with_unix_mode(unix_mode)});
    auto opened = zip::ZipArchive::open(as_bytes(archive_bytes));
    return opened ? opened->entry(0) : zip::ZipEntry{};
  };
  const zip::ZipEntry directory = entry_of("a\\b\\", 040755);
  const zip::ZipEntry link = entry_of("l", 0120777);
  const zip::ZipEntry file = entry_of("f", 0100644);
  EXPECT_TRUE(directory.is_directory());
  EXPECT_FALSE(file.is_directory());
  EXPECT_TRUE(link.is_symlink());
  EXPECT_FALSE(file.is_symlink());
}

}  // namespace

namespace {

// The fuzz seeds were written by another zip writer (Python's zipfile and
// the xz and zstd tools): every entry of each reads with its CRC checked.
TEST(ZipArchiveTest, ArchivesOfAnotherWriterReadWithEachMethod) {
  const auto corpus =
      test_support::fixtures_folder().parent_path().parent_path() / "fuzz/corpus/fuzz_zip_archive";
  struct Case {
    const char* seed;
    std::uint16_t method;
  };
  const Case cases[] = {{"bzip2", zip::method_bzip2},
                        {"lzma", zip::method_lzma},
                        {"xz", zip::method_xz},
                        {"zstd", zip::method_zstd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::string bytes = test_support::read_bytes(corpus / c.seed);
    auto archive = zip::ZipArchive::open(as_bytes(bytes));
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_GT(archive->size(), 0u);
    for (std::size_t index = 0; index < archive->size(); ++index) {
      EXPECT_EQ(archive->entry(index).method, c.method);
      auto content = archive->read(index);
      ASSERT_TRUE(content) << content.error();
      EXPECT_EQ(content->size(), archive->entry(index).uncompressed_size);
    }
  }
}

}  // namespace
