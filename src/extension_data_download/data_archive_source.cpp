/*
 * Adapts a read-only file to the zip reader's random-access source, joining short reads into full
 * ones.
 */
#include "src/extension_data_download/data_archive_source.h"

#include <utility>

#include "src/platform/read_only_file.h"

namespace velquist_lib::commands::extension_data_download {

namespace {

class FileSource final : public zip_archive::ZipSource {
 public:
  FileSource(platform::ReadOnlyFile file, std::uint64_t size)
      : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  // Gives fewer bytes than asked for only when the file ends: 10 bytes at offset 95 of a 100-byte
  // file give 5. An error part way drops the count read so far.
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t filled = 0;
    // A read may stop short of the end; the source fills what it can.
    while (filled < out.size()) {
      auto got = file_.read_at(offset + filled, reinterpret_cast<char*>(out.data() + filled),
                               out.size() - filled);
      if (!got) return core::fail(got.error().text());
      if (*got == 0) break;
      filled += *got;
    }
    return filled;
  }

 private:
  platform::ReadOnlyFile file_;
  // Taken once at opening; a file that grows or shrinks later does not change it.
  std::uint64_t size_;
};

}  // namespace

core::Result<std::shared_ptr<zip_archive::ZipSource>, core::OsError> open_data_archive_source(
    const std::filesystem::path& archive) {
  auto file = platform::ReadOnlyFile::open(archive);
  if (!file) return std::unexpected(file.error());
  // Asked of the open handle, not of the path, so the size belongs to the very file that is read.
  auto info = file->info();
  if (!info) return std::unexpected(info.error());
  return std::make_shared<FileSource>(std::move(*file), info->size_bytes);
}

}  // namespace velquist_lib::commands::extension_data_download
