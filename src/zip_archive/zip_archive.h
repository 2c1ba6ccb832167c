#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// A zip archive read from a source (a buffer, a file): the central directory
// in its own order, entries decompressed on demand (stored, deflate,
// deflate64, bzip2, LZMA, Zstandard, xz) and checked against their CRC-32.
// An entry's bytes are streamed through one buffer of `stream_buffer_bytes`
// each way, so an archive is never held in memory whole. Encrypted entries,
// other methods and headers that do not hold together are refused. Any
// thread, one owner; a file source blocks on disk I/O.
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

// The most an entry's compressed bytes are read in one go, and the most its
// decompressed bytes reach a sink in one piece.
inline constexpr std::size_t stream_buffer_bytes = 8 * 1024;

// Random access to an archive's bytes.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; fewer bytes only where the source ends.
  virtual core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// A buffer the caller keeps alive as a source.
std::shared_ptr<ZipSource> memory_zip_source(std::span<const std::uint8_t> bytes);

// One entry's compressed bytes in order, a piece per call (valid until the
// next call); an empty piece at the end.
using ZipInput = std::function<core::Result<std::span<const std::uint8_t>>()>;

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
  static core::Result<ZipArchive> open(std::shared_ptr<ZipSource> source, ZipLimits limits = {});
  // The same over a buffer the caller keeps alive.
  static core::Result<ZipArchive> open(std::span<const std::uint8_t> bytes, ZipLimits limits = {});

  std::size_t size() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }
  // The first entry whose raw name is exactly `name`.
  std::optional<std::size_t> find(std::string_view name) const;

  // Checks the entry's local header, its method and that it is not
  // encrypted, without decompressing: "encrypted entries are not
  // supported", "unsupported compression method {n}", "damaged local header",
  // or the source's read failure.
  core::Status check_entry(std::size_t index) const;

  // The entry's decompressed bytes into `sink`, then its CRC-32 compared:
  // "CRC-32 mismatch", "entry is larger than its recorded size", "entry is
  // shorter than its recorded size", "damaged compressed data", or the
  // source's read failure.
  core::Status extract(std::size_t index, const ZipSink& sink) const;

  // The whole entry in memory.
  core::Result<std::string> read(std::size_t index) const;

 private:
  ZipArchive(std::shared_ptr<ZipSource> source, std::vector<ZipEntry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}

  // Where the entry's compressed bytes begin in the source.
  core::Result<std::uint64_t> compressed_data_offset(std::size_t index) const;
  // The same, once the entry's method and encryption are known to be readable.
  core::Result<std::uint64_t> checked_data_offset(std::size_t index) const;

  std::shared_ptr<ZipSource> source_;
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
