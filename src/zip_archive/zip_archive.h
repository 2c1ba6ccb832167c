#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// A zip archive read from a buffer the caller keeps alive: the central
// directory in its own order, entries decompressed on demand (stored,
// deflate, deflate64, bzip2, LZMA, Zstandard, xz) and checked against their
// CRC-32. Encrypted entries, other methods and headers that do not hold
// together are refused. Pure
// computation; any thread, one owner.
namespace velquist_lib::zip_archive {

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflate = 8;
inline constexpr std::uint16_t method_deflate64 = 9;
inline constexpr std::uint16_t method_bzip2 = 12;
inline constexpr std::uint16_t method_lzma = 14;
inline constexpr std::uint16_t method_zstd = 93;
inline constexpr std::uint16_t method_xz = 95;

// One of the methods above.
bool is_supported_method(std::uint16_t method);

// What an archive may expand to before it is refused. The declared sizes are
// judged at open, and no entry may produce more than it declares, so a bomb
// is stopped before it writes.
struct ZipLimits {
  // The sum of every entry's uncompressed size.
  std::uint64_t max_total_uncompressed_bytes = 1ULL << 30;
  // An entry over `ratio_floor_bytes` may expand at most this many times its
  // compressed size.
  std::uint64_t max_expansion_ratio = 200;
  std::uint64_t ratio_floor_bytes = 1ULL << 20;
};

struct ZipEntry {
  std::string raw_name;  // as stored, not judged
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  bool is_encrypted() const { return (flags & 0x0001) != 0; }
  // A raw name ending in "/" or "\".
  bool is_directory() const;
  // A Unix symbolic link (its content is the link's target text).
  bool is_symlink() const;
};

// Receives decompressed bytes in order, in pieces; a failure stops the entry.
using ZipSink = std::function<core::Status(std::span<const std::uint8_t>)>;

class ZipArchive {
 public:
  // Reads the end record (zip64 when present) and the whole central
  // directory. Fails with the reader's text: "not a zip archive (no end of
  // central directory record)", "damaged central directory", a limit text.
  static core::Result<ZipArchive> open(std::span<const std::uint8_t> bytes, ZipLimits limits = {});

  std::size_t size() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }
  // The first entry whose raw name is exactly `name`.
  std::optional<std::size_t> find(std::string_view name) const;

  // Checks the entry's local header, its method and that it is not
  // encrypted, without decompressing: "encrypted entries are not
  // supported", "unsupported compression method {n}", "damaged local header".
  core::Status check_entry(std::size_t index) const;

  // The entry's decompressed bytes into `sink`, then its CRC-32 compared:
  // "CRC-32 mismatch", "entry is larger than its recorded size", "entry is
  // shorter than its recorded size", "damaged compressed data".
  core::Status extract(std::size_t index, const ZipSink& sink) const;

  // The whole entry in memory.
  core::Result<std::string> read(std::size_t index) const;

 private:
  ZipArchive(std::span<const std::uint8_t> bytes, std::vector<ZipEntry> entries)
      : bytes_(bytes), entries_(std::move(entries)) {}

  core::Result<std::span<const std::uint8_t>> compressed_data(std::size_t index) const;

  std::span<const std::uint8_t> bytes_;
  std::vector<ZipEntry> entries_;
};

// The entry name as a safe relative path below the extraction folder, its
// components in order ("." dropped, ".." taken back), or nothing when the
// name must not be written: a NUL, a leading "/" or "\", a drive ("C:") or
// any other ":", a climb above the top, or a component that Windows takes as
// a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an ending),
// a component ending in "." or " ", or a name that comes to nothing.
// Both "/" and "\" separate.
std::optional<std::vector<std::string>> enclosed_name(std::string_view raw_name);

}  // namespace velquist_lib::zip_archive
