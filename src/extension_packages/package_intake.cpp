#include "src/extension_packages/package_intake.h"

#include <span>

#include "src/core/ascii.h"
#include "src/core/sha256.h"
#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/extension_packages/install_identity.h"
#include "src/extension_packages/prepared_seal.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/new_file.h"
#include "src/zip_archive/zip_archive.h"

namespace velquist_lib::commands::extension {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string too_large_text(std::uint64_t size) {
  return "Extension too large: " + std::to_string(size) + " bytes (max " +
         std::to_string(max_package_bytes) + " bytes, excluding data/)";
}

zip_archive::ZipLimits package_limits() {
  zip_archive::ZipLimits limits;
  limits.max_total_uncompressed_bytes = max_package_unpacked_bytes;
  return limits;
}

core::Result<std::string> read_package_file(std::string_view path) {
  // Named by a page, a drop or a start argument: a link to a device or a
  // pipe is refused before anything is read.
  auto bytes = platform::read_bounded_file(path_from_utf8(path), max_package_file_bytes);
  if (!bytes) return core::fail("Failed to read file: " + bytes.error().text());
  return std::move(*bytes);
}

// Stops once the total passes the limit.
bool measure_tree_size(const std::filesystem::path& directory,
                       const std::filesystem::path& excluded, std::uint64_t& total) {
  auto listing = platform::read_folder_names(directory);
  if (!listing) return true;
  for (const auto& name : listing->names) {
    const auto path = directory / name;
    if (path == excluded) continue;
    const auto status = platform::path_status(path, platform::LinkMode::follow);
    if (status && status->is_directory) {
      if (!measure_tree_size(path, excluded, total)) return false;
      continue;
    }
    if (!status) continue;
    total += status->size_bytes;
    if (total > max_package_bytes) return false;
  }
  return true;
}

core::Status bind_reviewed_manifest(std::string_view temp_id, const std::filesystem::path& dir,
                                    std::string_view manifest_str) {
  auto seal = TRY(seal_prepared_extension(dir));
  auto again = platform::read_file(dir / "manifest.json");
  if (!again) return core::fail("Failed to bind reviewed manifest: " + again.error().text());
  if (*again != manifest_str)
    return core::fail("Extension package changed while it was being prepared for review");
  return bind_reviewed_seal(temp_id, std::move(seal));
}

core::Status extract_entry(const zip_archive::ZipArchive& archive, std::size_t index,
                           const std::filesystem::path& target) {
  if (auto parent = platform::create_folder_all(target.parent_path()); !parent)
    return core::fail("Failed to create parent dir: " + parent.error().text());
  // Truncating an earlier entry of the same name: the later one wins.
  if (auto existing = platform::path_status(target, platform::LinkMode::no_follow);
      existing && !existing->is_directory) {
    (void)platform::remove_file(target);
  }
  auto file = platform::open_new_file(target);
  if (!file) {
    return core::fail("Failed to create " + platform::path_text(target) + ": " +
                      file.error().text());
  }
  auto written = archive.extract(index, [&](std::span<const std::uint8_t> piece) -> core::Status {
    if (auto status = file->write_all(piece); !status) return core::fail(status.error().text());
    return {};
  });
  if (!written) return core::fail("Failed to extract file: " + written.error());
  if (auto closed = file->close(); !closed)
    return core::fail("Failed to extract file: " + closed.error().text());
  return {};
}

}  // namespace

core::Json to_json(const PreparedPackage& package) {
  core::Json json = core::Json::object();
  json["tempId"] = package.temp_id;
  json["manifestStr"] = package.manifest_str;
  json["packageHash"] = package.package_hash;
  return json;
}

core::Status check_package_file_extension(std::string_view path) {
  // Full lower-casing reaches ".velqext" only from ASCII letters.
  if (!core::ends_with_ascii_lowercase(path, ".velqext"))
    return core::fail("Invalid extension package: expected a .velqext file");
  return {};
}

std::string hash_package_bytes(std::string_view bytes) {
  return core::sha256_hex(bytes);
}

core::Status extract_extension_package(std::string_view bytes, const std::filesystem::path& dir) {
  auto archive = zip_archive::ZipArchive::open(as_bytes(bytes), package_limits());
  if (!archive) return core::fail("Invalid zip archive: " + archive.error());
  // The size rule judged on the declared sizes first (no entry may exceed
  // its own), so an oversized package writes nothing.
  std::uint64_t declared = 0;
  for (std::size_t index = 0; index < archive->size(); ++index) {
    const auto& entry = archive->entry(index);
    const auto parts = zip_archive::enclosed_name(entry.raw_name);
    if (!parts || entry.is_directory() || parts->front() == "data") continue;
    declared += entry.uncompressed_size;
    if (declared > max_package_bytes) return core::fail(too_large_text(declared));
  }
  for (std::size_t index = 0; index < archive->size(); ++index) {
    if (auto opened = archive->check_entry(index); !opened)
      return core::fail("Failed to read zip entry " + std::to_string(index) + ": " +
                        opened.error());
    const auto& entry = archive->entry(index);
    const auto parts = zip_archive::enclosed_name(entry.raw_name);
    if (!parts) continue;
    std::filesystem::path target = dir;
    for (const auto& part : *parts) target /= path_from_utf8(part);
    if (entry.is_directory()) {
      if (auto made = platform::create_folder_all(target); !made)
        return core::fail("Failed to create directory: " + made.error().text());
      continue;
    }
    TRY(extract_entry(*archive, index, target));
  }
  return {};
}

core::Status check_prepared_package_size(const std::filesystem::path& dir) {
  std::uint64_t total = 0;
  const bool finished = measure_tree_size(dir, dir / "data", total);
  if (!finished || total > max_package_bytes) return core::fail(too_large_text(total));
  return {};
}

core::Result<PreparedDirectory> new_prepared_directory(const ExtensionStorageContext& context) {
  PreparedDirectory prepared;
  prepared.temp_id = std::string(temp_id_prefix) + core::Uuid::random_v4().simple_text();
  const auto root = TRY(resolve_extensions_root(context));
  prepared.dir = root / path_from_utf8(prepared.temp_id);
  if (auto made = platform::create_folder_all(prepared.dir); !made)
    return core::fail("Failed to create temp dir: " + made.error().text());
  return prepared;
}

template <class T>
core::Result<T> remove_dir_on_error(core::Result<T> result, const std::filesystem::path& dir) {
  if (!result) (void)platform::remove_tree(dir);  // a failure to remove is not the story
  return result;
}
template core::Result<PreparedPackage> remove_dir_on_error(core::Result<PreparedPackage>,
                                                           const std::filesystem::path&);
template core::Result<void> remove_dir_on_error(core::Result<void>, const std::filesystem::path&);

core::Result<PreparedPackage> prepare_extension_package(std::string_view bytes,
                                                        std::string package_hash,
                                                        const PreparedDirectory& prepared) {
  const auto steps = [&]() -> core::Result<PreparedPackage> {
    TRY(extract_extension_package(bytes, prepared.dir));
    const auto manifest_path = prepared.dir / "manifest.json";
    if (!platform::path_status(manifest_path, platform::LinkMode::follow))
      return core::fail("Invalid extension package: manifest.json not found");
    auto text = platform::read_file(manifest_path);
    if (!text) return core::fail("Failed to read manifest.json: " + text.error().text());
    if (!core::is_valid_utf8(*text))
      return core::fail("Failed to read manifest.json: stream did not contain valid UTF-8");
    if (auto parsed = core::parse_json(*text); !parsed)
      return core::fail("Invalid manifest.json: " + parsed.error().text());
    TRY(check_prepared_package_size(prepared.dir));
    TRY(bind_reviewed_manifest(prepared.temp_id, prepared.dir, *text));
    return PreparedPackage{prepared.temp_id, std::move(*text), std::move(package_hash)};
  };
  return remove_dir_on_error(steps(), prepared.dir);
}

core::Result<core::Json> extension_install_from_file(const ExtensionStorageContext& context,
                                                     std::string_view path) {
  TRY(check_package_file_extension(path));
  const std::string bytes = TRY(read_package_file(path));
  std::string hash = hash_package_bytes(bytes);
  const auto prepared = TRY(new_prepared_directory(context));
  return to_json(TRY(prepare_extension_package(bytes, std::move(hash), prepared)));
}

core::Result<core::Json> extension_inspect_package_file(std::string_view path) {
  TRY(check_package_file_extension(path));
  const std::string bytes = TRY(read_package_file(path));
  auto archive = zip_archive::ZipArchive::open(as_bytes(bytes), package_limits());
  if (!archive) return core::fail("Invalid zip archive: " + archive.error());
  const auto index = archive->find("manifest.json");
  if (!index || !archive->check_entry(*index))
    return core::fail("Invalid extension package: manifest.json not found");
  auto text = archive->read(*index);
  if (!text) return core::fail("Failed to read manifest.json: " + text.error());
  if (!core::is_valid_utf8(*text))
    return core::fail("Failed to read manifest.json: stream did not contain valid UTF-8");
  if (auto parsed = core::parse_json(*text); !parsed)
    return core::fail("Invalid manifest.json: " + parsed.error().text());
  core::Json json = core::Json::object();
  json["manifestStr"] = std::move(*text);
  json["packageHash"] = hash_package_bytes(bytes);
  return json;
}

}  // namespace velquist_lib::commands::extension
