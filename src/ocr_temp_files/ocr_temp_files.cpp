#include "src/ocr_temp_files/ocr_temp_files.h"

#include <iterator>

#include "src/core/uuid.h"
#include "src/image_codec/bmp_codec.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::ocr_shared {

namespace {

bool valid_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path ocr_temp_folder() {
  if (auto temporary = platform::temporary_folder()) return *temporary / ocr_temp_folder_name;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored) / ocr_temp_folder_name;
}

core::Result<OcrTempFile> create_ocr_temp_file(std::string_view tag, const std::filesystem::path& folder) {
  if (!valid_tag(tag)) return core::fail("invalid OCR temp tag: " + std::string(tag));
  if (auto made = platform::create_folder_all(folder); !made)
    return core::fail("create OCR temp dir " + platform::path_text(folder) + ": " + made.error().text());
  const std::filesystem::path path = folder / ("ocr-" + std::string(tag) + "-" + core::new_uuid_v4_text() + ".bmp");
  auto file = platform::open_new_file(path);
  if (!file) return core::fail("create OCR temp file " + platform::path_text(path) + ": " + file.error().text());
  return OcrTempFile{path, std::move(*file)};
}

core::Result<std::filesystem::path> write_ocr_temp_bmp(const image_codec::RgbaImage& image, std::string_view tag,
                                                       const std::filesystem::path& folder) {
  OcrTempFile temp = TRY(create_ocr_temp_file(tag, folder));
  auto discard = [&](std::string error) -> core::Result<std::filesystem::path> {
    (void)temp.file.close();
    (void)platform::remove_file(temp.path);
    return core::fail(std::move(error));
  };
  auto encoded = image_codec::encode_bmp(image);
  if (!encoded) return discard("BMP encode: " + encoded.error());
  if (auto wrote = temp.file.write_all(*encoded); !wrote) return discard("BMP encode: " + wrote.error().text());
  if (auto closed = temp.file.close(); !closed) return discard("flush BMP output: " + closed.error().text());
  return temp.path;
}

core::Status delete_ocr_temp_file(std::string_view given, const std::filesystem::path& folder) {
  const std::string given_text(given);
  // A NUL would end the name early at the system: another file.
  if (given.find('\0') != std::string_view::npos)
    return core::fail("delete_temp_file: path is not an OCR temp file: " + given_text);
  auto root = platform::final_path(folder);
  if (!root) return core::fail("canonicalize OCR temp dir " + platform::path_text(folder) + ": " + root.error().text());
  auto file = platform::final_path(
      std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(given.data()), given.size())));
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
