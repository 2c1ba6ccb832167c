#include "src/ocr_temp_files/ocr_temp_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::ocr_shared {

namespace {

bool valid_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

constexpr std::size_t bmp_buffer_bytes = 65536;

// Writes through a fixed buffer; the first failure is kept.
class BufferedFile {
 public:
  explicit BufferedFile(platform::NewFile& file) : file_(file) {}

  bool append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      if (used_ == buffer_.size() && !flush()) return false;
      const std::size_t taken = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), taken);
      used_ += taken;
      bytes = bytes.subspan(taken);
    }
    return true;
  }

  // Room for `count` bytes written in place, flushing first when the buffer
  // has less; none when a flush fails or `count` is larger than the buffer.
  std::uint8_t* reserve(std::size_t count) {
    if (count > buffer_.size()) return nullptr;
    if (buffer_.size() - used_ < count && !flush()) return nullptr;
    std::uint8_t* at = buffer_.data() + used_;
    used_ += count;
    return at;
  }

  bool flush() {
    if (used_ == 0) return true;
    if (auto wrote = file_.write_all(std::span<const std::uint8_t>(buffer_.data(), used_));
        !wrote) {
      error_ = wrote.error().text();
      return false;
    }
    used_ = 0;
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  platform::NewFile& file_;
  std::array<std::uint8_t, bmp_buffer_bytes> buffer_{};
  std::size_t used_ = 0;
  std::string error_;
};

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 122 bytes before the rows: file header and BITMAPV4HEADER, 32 bits,
// BI_BITFIELDS with BGRA masks, sRGB.
core::Result<std::vector<std::uint8_t>> bmp_file_header(const image_codec::RgbaImage& image) {
  const auto pixel_bytes = image_codec::rgba_byte_count(image.width, image.height);
  if (!pixel_bytes || *pixel_bytes != image.pixels.size())
    return core::fail("pixels do not match the image size");
  constexpr std::uint32_t offset = 14 + 108;
  if (*pixel_bytes > 0xFFFFFFFFull - offset || image.width > 0x7FFFFFFFu ||
      image.height > 0x7FFFFFFFu) {
    return core::fail("image too large for a BMP file");
  }
  std::vector<std::uint8_t> header(offset, 0);
  header[0] = 'B';
  header[1] = 'M';
  put_u32(header, 2, offset + static_cast<std::uint32_t>(*pixel_bytes));
  put_u32(header, 10, offset);
  put_u32(header, 14, 108);
  put_u32(header, 18, image.width);
  put_u32(header, 22, image.height);
  put_u16(header, 26, 1);
  put_u16(header, 28, 32);
  put_u32(header, 30, 3);
  put_u32(header, 34, static_cast<std::uint32_t>(*pixel_bytes));
  put_u32(header, 54, 0x00FF0000u);
  put_u32(header, 58, 0x0000FF00u);
  put_u32(header, 62, 0x000000FFu);
  put_u32(header, 66, 0xFF000000u);
  header[70] = 'B';
  header[71] = 'G';
  header[72] = 'R';
  header[73] = 's';
  return header;
}

}  // namespace

std::filesystem::path ocr_temp_folder() {
  if (auto temporary = platform::temporary_folder()) return *temporary / ocr_temp_folder_name;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored) / ocr_temp_folder_name;
}

core::Result<OcrTempFile> create_ocr_temp_file(std::string_view tag,
                                               const std::filesystem::path& folder) {
  if (!valid_tag(tag)) return core::fail("invalid OCR temp tag: " + std::string(tag));
  if (auto made = platform::create_folder_all(folder); !made)
    return core::fail("create OCR temp dir " + platform::path_text(folder) + ": " +
                      made.error().text());
  const std::filesystem::path path =
      folder / ("ocr-" + std::string(tag) + "-" + core::new_uuid_v4_text() + ".bmp");
  auto file = platform::open_new_file(path);
  if (!file)
    return core::fail("create OCR temp file " + platform::path_text(path) + ": " +
                      file.error().text());
  return OcrTempFile{path, std::move(*file)};
}

core::Result<std::filesystem::path> write_ocr_temp_bmp(const image_codec::RgbaImage& image,
                                                       std::string_view tag,
                                                       const std::filesystem::path& folder) {
  OcrTempFile temp = TRY(create_ocr_temp_file(tag, folder));
  auto discard = [&](std::string error) -> core::Result<std::filesystem::path> {
    (void)temp.file.close();
    (void)platform::remove_file(temp.path);
    return core::fail(std::move(error));
  };
  auto header = bmp_file_header(image);
  if (!header) return discard("BMP encode: " + header.error());
  // One pass over the pixels through a small buffer: no second copy of the picture.
  BufferedFile out(temp.file);
  if (!out.append(*header)) return discard("BMP encode: " + out.error());
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  // A row at a time where one fits the buffer, else pixel by pixel.
  const bool whole_rows = row_bytes <= bmp_buffer_bytes;
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* row = image.pixels.data() + y * row_bytes;
    if (whole_rows) {
      std::uint8_t* to = out.reserve(row_bytes);
      if (to == nullptr) return discard("BMP encode: " + out.error());
      for (std::size_t x = 0; x < row_bytes; x += 4) {
        to[x] = row[x + 2];
        to[x + 1] = row[x + 1];
        to[x + 2] = row[x];
        to[x + 3] = row[x + 3];
      }
      continue;
    }
    for (std::size_t x = 0; x < row_bytes; x += 4) {
      const std::uint8_t bgra[4] = {row[x + 2], row[x + 1], row[x], row[x + 3]};
      if (!out.append(bgra)) return discard("BMP encode: " + out.error());
    }
  }
  if (!out.flush()) return discard("flush BMP output: " + out.error());
  if (auto closed = temp.file.close(); !closed)
    return discard("flush BMP output: " + closed.error().text());
  return temp.path;
}

void remove_ocr_temp_file(const std::filesystem::path& path) {
  (void)platform::remove_file(path);
}

core::Status delete_ocr_temp_file(std::string_view given, const std::filesystem::path& folder) {
  const std::string given_text(given);
  // A NUL would end the name early at the system: another file.
  if (given.find('\0') != std::string_view::npos)
    return core::fail("delete_temp_file: path is not an OCR temp file: " + given_text);
  auto root = platform::final_path(folder);
  if (!root)
    return core::fail("canonicalize OCR temp dir " + platform::path_text(folder) + ": " +
                      root.error().text());
  auto file = platform::final_path(std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(given.data()), given.size())));
  if (!file) return core::fail("canonicalize temp file " + given_text + ": " + file.error().text());
  // Whole components: ".../velquist-ocr-other/x" is not inside ".../velquist-ocr".
  auto inside = file->begin();
  bool contained = true;
  for (const auto& part : *root) {
    if (inside == file->end() || *inside != part) {
      contained = false;
      break;
    }
    ++inside;
  }
  if (!contained || inside == file->end() || std::next(inside) != file->end())
    return core::fail("delete_temp_file: path must be inside the app OCR temp dir: " + given_text);
  // A named stream ("ocr-a.bmp:x.bmp") or a name that is no valid text (shown
  // with U+FFFD) is not a file of ours either.
  const std::string name = platform::path_text(file->filename());
  if (!name.starts_with("ocr-") || !name.ends_with(".bmp") || name.find(':') != std::string::npos ||
      name.find("\uFFFD") != std::string::npos)
    return core::fail("delete_temp_file: path is not an OCR temp file: " + given_text);
  if (auto removed = platform::remove_file(*file); !removed)
    return core::fail("delete " + given_text + ": " + removed.error().text());
  return {};
}

}  // namespace velquist_lib::commands::ocr_shared
