#include "src/zip_archive/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "src/zip_archive/inflate64.h"
#include "src/zip_archive/inflate_zlib.h"
#include "src/zip_archive/library_decoders.h"

namespace velquist_lib::zip_archive {

namespace {

constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_record_bytes = 22;
constexpr std::size_t zip64_locator_bytes = 20;
constexpr std::size_t zip64_end_record_bytes = 56;
constexpr std::size_t central_header_bytes = 46;
constexpr std::size_t local_header_bytes = 30;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unix_host = 3;
constexpr std::uint32_t unix_type_mask = 0170000;
constexpr std::uint32_t unix_symlink_type = 0120000;

// Little-endian fields of a bounded piece of the archive; a read past its
// end is remembered, and the caller refuses the record.
class FieldReader {
 public:
  FieldReader(std::span<const std::uint8_t> bytes, std::size_t offset)
      : bytes_(bytes), at_(offset) {}

  std::uint64_t number(int width) {
    if (at_ > bytes_.size() || bytes_.size() - at_ < static_cast<std::size_t>(width)) {
      overrun_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
    at_ += width;
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::uint64_t u64() { return number(8); }

  std::span<const std::uint8_t> take(std::size_t count) {
    if (at_ > bytes_.size() || bytes_.size() - at_ < count) {
      overrun_ = true;
      return {};
    }
    auto piece = bytes_.subspan(at_, count);
    at_ += count;
    return piece;
  }

  std::size_t offset() const { return at_; }
  bool overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
  bool overrun_ = false;
};

struct DirectoryPlace {
  std::uint64_t entry_count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

core::Result<std::size_t> find_end_record(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < end_record_bytes)
    return core::fail("not a zip archive (no end of central directory record)");
  // The record ends the archive, after at most a 65535-byte comment.
  const std::size_t lowest =
      bytes.size() > end_record_bytes + 0xffff ? bytes.size() - end_record_bytes - 0xffff : 0;
  for (std::size_t at = bytes.size() - end_record_bytes + 1; at-- > lowest;) {
    FieldReader reader(bytes, at);
    if (reader.u32() != end_record_signature) continue;
    FieldReader comment(bytes, at + 20);
    if (at + end_record_bytes + comment.u16() == bytes.size()) return at;
  }
  return core::fail("not a zip archive (no end of central directory record)");
}

// `count` bytes at `offset`, or `damaged` when the source ends before them.
core::Result<std::vector<std::uint8_t>> read_exact(ZipSource& source, std::uint64_t offset,
                                                   std::size_t count, std::string_view damaged) {
  if (offset > source.size() || source.size() - offset < count)
    return core::fail(std::string(damaged));
  std::vector<std::uint8_t> bytes(count);
  const std::size_t got = TRY(source.read_at(offset, bytes));
  if (got != count) return core::fail(std::string(damaged));
  return bytes;
}

core::Result<DirectoryPlace> read_directory_place(ZipSource& source) {
  // The end record, its comment and the zip64 locator before it end the archive.
  const std::uint64_t size = source.size();
  const std::size_t tail_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(size, end_record_bytes + 0xffff + zip64_locator_bytes));
  const std::uint64_t tail_at = size - tail_bytes;
  const std::vector<std::uint8_t> tail_bytes_read = TRY(read_exact(
      source, tail_at, tail_bytes, "not a zip archive (no end of central directory record)"));
  const std::span<const std::uint8_t> tail(tail_bytes_read);
  const std::size_t end_at = TRY(find_end_record(tail));
  FieldReader end(tail, end_at + 4);
  const std::uint16_t disk = end.u16();
  const std::uint16_t directory_disk = end.u16();
  (void)end.u16();  // entries on this disk
  DirectoryPlace place;
  place.entry_count = end.u16();
  place.size = end.u32();
  place.offset = end.u32();
  if (disk != 0 || directory_disk != 0) return core::fail("multi-disk archives are not supported");

  const bool needs_zip64 =
      place.entry_count == 0xffff || place.size == 0xffffffff || place.offset == 0xffffffff;
  if (end_at >= zip64_locator_bytes) {
    FieldReader locator(tail, end_at - zip64_locator_bytes);
    if (locator.u32() == zip64_locator_signature) {
      (void)locator.u32();  // disk of the zip64 record
      const std::uint64_t record_at = locator.u64();
      const std::vector<std::uint8_t> record_bytes = TRY(read_exact(
          source, record_at, zip64_end_record_bytes, "damaged zip64 end of central directory"));
      FieldReader record(record_bytes, 0);
      if (record.u32() != zip64_end_record_signature)
        return core::fail("damaged zip64 end of central directory");
      (void)record.u64();  // record size
      (void)record.u16();  // version made by
      (void)record.u16();  // version needed
      (void)record.u32();  // disk
      (void)record.u32();  // directory disk
      (void)record.u64();  // entries on this disk
      place.entry_count = record.u64();
      place.size = record.u64();
      place.offset = record.u64();
      if (record.overrun()) return core::fail("damaged zip64 end of central directory");
      return place;
    }
  }
  if (needs_zip64) return core::fail("damaged zip64 end of central directory");
  return place;
}

class MemorySource final : public ZipSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count =
        std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The zip64 extra field's values replace the 32-bit fields that are all ones,
// in the order the format gives.
core::Status apply_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& entry) {
  FieldReader reader(extra, 0);
  while (reader.offset() + 4 <= extra.size()) {
    const std::uint16_t id = reader.u16();
    const std::uint16_t length = reader.u16();
    const auto body = reader.take(length);
    if (reader.overrun()) return core::fail("damaged central directory");
    if (id != zip64_extra_id) continue;
    FieldReader values(body, 0);
    if (entry.uncompressed_size == 0xffffffff) entry.uncompressed_size = values.u64();
    if (entry.compressed_size == 0xffffffff) entry.compressed_size = values.u64();
    if (entry.local_header_offset == 0xffffffff) entry.local_header_offset = values.u64();
    if (values.overrun()) return core::fail("damaged central directory");
    return {};
  }
  return {};
}

bool is_device_name(std::string_view component) {
  // Windows takes the name before the first dot, trailing spaces dropped.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), upper) != plain.end()) return true;
  if (upper == "CONIN$" || upper == "CONOUT$") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
      upper[3] >= '1' && upper[3] <= '9') {
    return true;
  }
  return false;
}

}  // namespace

bool ZipEntry::is_directory() const {
  return !raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\');
}

bool ZipEntry::is_symlink() const {
  return (version_made_by >> 8) == unix_host &&
         ((external_attributes >> 16) & unix_type_mask) == unix_symlink_type;
}

std::shared_ptr<ZipSource> memory_zip_source(std::span<const std::uint8_t> bytes) {
  return std::make_shared<MemorySource>(bytes);
}

core::Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes, ZipLimits limits) {
  return open(memory_zip_source(bytes), limits);
}

core::Result<ZipArchive> ZipArchive::open(std::shared_ptr<ZipSource> source, ZipLimits limits) {
  const std::uint64_t archive_size = source->size();
  const DirectoryPlace place = TRY(read_directory_place(*source));
  if (place.offset > archive_size || archive_size - place.offset < place.size)
    return core::fail("damaged central directory");
  // Each record takes at least its fixed part, which bounds a lying count.
  if (place.entry_count > place.size / central_header_bytes)
    return core::fail("damaged central directory");

  const std::vector<std::uint8_t> directory_bytes = TRY(read_exact(
      *source, place.offset, static_cast<std::size_t>(place.size), "damaged central directory"));
  const std::span<const std::uint8_t> directory(directory_bytes);
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(place.entry_count));
  FieldReader reader(directory, 0);
  std::uint64_t total_uncompressed = 0;
  for (std::uint64_t index = 0; index < place.entry_count; ++index) {
    if (reader.u32() != central_header_signature) return core::fail("damaged central directory");
    ZipEntry entry;
    entry.version_made_by = reader.u16();
    (void)reader.u16();  // version needed
    entry.flags = reader.u16();
    entry.method = reader.u16();
    (void)reader.u32();  // modification time and date
    entry.crc32 = reader.u32();
    entry.compressed_size = reader.u32();
    entry.uncompressed_size = reader.u32();
    const std::uint16_t name_length = reader.u16();
    const std::uint16_t extra_length = reader.u16();
    const std::uint16_t comment_length = reader.u16();
    (void)reader.u16();  // disk
    (void)reader.u16();  // internal attributes
    entry.external_attributes = reader.u32();
    entry.local_header_offset = reader.u32();
    const auto name = reader.take(name_length);
    const auto extra = reader.take(extra_length);
    (void)reader.take(comment_length);
    if (reader.overrun()) return core::fail("damaged central directory");
    entry.raw_name.assign(name.begin(), name.end());
    TRY(apply_zip64_extra(extra, entry));

    if (entry.local_header_offset > archive_size ||
        entry.compressed_size > archive_size - entry.local_header_offset) {
      return core::fail("damaged central directory");
    }
    total_uncompressed += entry.uncompressed_size;
    if (entry.uncompressed_size > limits.max_total_uncompressed_bytes ||
        total_uncompressed > limits.max_total_uncompressed_bytes) {
      return core::fail("archive expands beyond " +
                        std::to_string(limits.max_total_uncompressed_bytes) + " bytes");
    }
    if (entry.uncompressed_size > limits.ratio_floor_bytes &&
        entry.uncompressed_size / std::max<std::uint64_t>(entry.compressed_size, 1) >=
            limits.max_expansion_ratio) {
      return core::fail("entry " + std::to_string(index) + " expands more than " +
                        std::to_string(limits.max_expansion_ratio) + " times its compressed size");
    }
    entries.push_back(std::move(entry));
  }
  return ZipArchive(std::move(source), std::move(entries));
}

bool is_supported_method(std::uint16_t method) {
  switch (method) {
    case method_stored:
    case method_deflate:
    case method_deflate64:
    case method_bzip2:
    case method_lzma:
    case method_zstd:
    case method_xz:
      return true;
    default:
      return false;
  }
}

namespace {

core::Status decode(const ZipEntry& entry, const ZipInput& data, const ZipSink& sink) {
  const std::uint64_t limit = entry.uncompressed_size;
  switch (entry.method) {
    case method_deflate:
      return inflate_deflate(data, limit, sink);
    case method_deflate64:
      return inflate_deflate64(data, limit, sink);
    case method_bzip2:
      return decode_bzip2(data, limit, sink);
    case method_lzma:
      return decode_lzma(data, limit, (entry.flags & 0x0002) != 0, sink);
    case method_zstd:
      return decode_zstd(data, limit, sink);
    case method_xz:
      return decode_xz(data, limit, sink);
    default:
      return core::fail("unsupported compression method " + std::to_string(entry.method));
  }
}

}  // namespace

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    if (entries_[index].raw_name == name) return index;
  }
  return std::nullopt;
}

core::Result<std::uint64_t> ZipArchive::compressed_data_offset(std::size_t index) const {
  const ZipEntry& entry = entries_.at(index);
  const std::vector<std::uint8_t> header = TRY(
      read_exact(*source_, entry.local_header_offset, local_header_bytes, "damaged local header"));
  FieldReader local(header, 0);
  if (local.u32() != local_header_signature) return core::fail("damaged local header");
  (void)local.u16();  // version needed
  const std::uint16_t flags = local.u16();
  const std::uint16_t method = local.u16();
  (void)local.u32();  // time and date
  (void)local.u32();  // the sizes and CRC the central directory holds
  (void)local.u32();
  (void)local.u32();
  const std::uint16_t name_length = local.u16();
  const std::uint16_t extra_length = local.u16();
  const std::vector<std::uint8_t> name =
      TRY(read_exact(*source_, entry.local_header_offset + local_header_bytes, name_length,
                     "damaged local header"));
  // The two copies of an entry's identity must agree: a reader that trusts
  // one and a writer that used the other would see different files.
  if (method != entry.method || (flags & 0x0001) != (entry.flags & 0x0001) ||
      !std::equal(name.begin(), name.end(), entry.raw_name.begin(), entry.raw_name.end())) {
    return core::fail("damaged local header");
  }
  const std::uint64_t data_at =
      entry.local_header_offset + local_header_bytes + name_length + extra_length;
  const std::uint64_t size = source_->size();
  if (data_at > size || size - data_at < entry.compressed_size)
    return core::fail("damaged local header");
  return data_at;
}

core::Result<std::uint64_t> ZipArchive::checked_data_offset(std::size_t index) const {
  const ZipEntry& entry = entries_.at(index);
  if (entry.is_encrypted()) return core::fail("encrypted entries are not supported");
  if (!is_supported_method(entry.method)) {
    return core::fail("unsupported compression method " + std::to_string(entry.method));
  }
  return compressed_data_offset(index);
}

core::Status ZipArchive::check_entry(std::size_t index) const {
  TRY(checked_data_offset(index));
  return {};
}

core::Status ZipArchive::extract(std::size_t index, const ZipSink& sink) const {
  const ZipEntry& entry = entries_.at(index);
  // One buffer carries the compressed bytes in, piece by piece.
  std::uint64_t read_at = TRY(checked_data_offset(index));
  std::uint64_t left = entry.compressed_size;
  std::array<std::uint8_t, stream_buffer_bytes> buffer;
  const ZipInput data = [&]() -> core::Result<std::span<const std::uint8_t>> {
    if (left == 0) return std::span<const std::uint8_t>();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got =
        TRY(source_->read_at(read_at, std::span<std::uint8_t>(buffer.data(), want)));
    if (got != want) return core::fail("damaged compressed data");
    read_at += got;
    left -= got;
    return std::span<const std::uint8_t>(buffer.data(), got);
  };
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  std::uint64_t produced = 0;
  const ZipSink checked = [&](std::span<const std::uint8_t> piece) -> core::Status {
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t step =
          std::min<std::size_t>(piece.size() - at, std::numeric_limits<uInt>::max());
      crc = static_cast<std::uint32_t>(::crc32(crc, piece.data() + at, static_cast<uInt>(step)));
      at += step;
    }
    produced += piece.size();
    return sink(piece);
  };
  if (entry.method == method_stored) {
    if (entry.compressed_size != entry.uncompressed_size)
      return core::fail("entry is larger than its recorded size");
    for (;;) {
      const auto piece = TRY(data());
      if (piece.empty()) break;
      TRY(checked(piece));
    }
  } else {
    TRY(decode(entry, data, checked));
  }
  if (produced != entry.uncompressed_size)
    return core::fail("entry is shorter than its recorded size");
  if (crc != entry.crc32) return core::fail("CRC-32 mismatch");
  return {};
}

core::Result<std::string> ZipArchive::read(std::size_t index) const {
  std::string content;
  content.reserve(static_cast<std::size_t>(entries_.at(index).uncompressed_size));
  TRY(extract(index, [&](std::span<const std::uint8_t> piece) -> core::Status {
    content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  }));
  return content;
}

std::optional<std::vector<std::string>> enclosed_name(std::string_view raw_name) {
  if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
  if (raw_name.empty() || raw_name.front() == '/' || raw_name.front() == '\\') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= raw_name.size()) {
    std::size_t end = raw_name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = raw_name.size();
    const std::string_view component = raw_name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
      continue;
    }
    // A drive ("C:"), a drive-relative path or an alternate data stream.
    if (component.find(':') != std::string_view::npos) return std::nullopt;
    if (is_device_name(component)) return std::nullopt;
    // Windows drops trailing dots and spaces, so the name written would not
    // be the name judged ("..." and ". " among them).
    if (component.back() == '.' || component.back() == ' ') return std::nullopt;
    components.emplace_back(component);
  }
  if (components.empty()) return std::nullopt;
  return components;
}

}  // namespace velquist_lib::zip_archive
