#include "src/updater/update_download.h"

#include "src/core/ascii.h"
#include "src/core/base64.h"

namespace velquist_lib::updater {

namespace {

bool is_file_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The last path segment, without query or fragment; empty when it is not a
// plain installer name (nothing that could leave the folder or read as a device).
std::string installer_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string_view name = url.substr(url.rfind('/') + 1);
  if (name.empty() || name.front() == '.') return {};
  for (char c : name) {
    if (!is_file_name_char(c)) return {};
  }
  const std::string lower = core::ascii_lowercase(name);
  if (!lower.ends_with(".msi") && !lower.ends_with(".exe")) return {};
  return std::string(name);
}

const core::Json* member(const core::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

core::Result<UpdateInstallerSource> update_installer_source(const core::Json& manifest) {
  const core::Json* platforms = member(manifest, "platforms");
  const core::Json* entry = platforms == nullptr ? nullptr : member(*platforms, update_target);
  const core::Json* url = entry == nullptr ? nullptr : member(*entry, "url");
  const core::Json* signature = entry == nullptr ? nullptr : member(*entry, "signature");
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string())
    return core::fail("update manifest names no download for " + std::string(update_target));
  UpdateInstallerSource source;
  source.url = url->get<std::string>();
  if (!source.url.starts_with("https://") && !source.url.starts_with("http://"))
    return core::fail("update download is not an http or https URL: " + source.url);
  source.file_name = installer_file_name(source.url);
  if (source.file_name.empty())
    return core::fail("update download is not an .msi or .exe installer: " + source.url);
  auto decoded = core::base64_decode(signature->get<std::string>());
  if (!decoded) return core::fail("update download signature is not Base64: " + decoded.error());
  source.signature_file.assign(decoded->begin(), decoded->end());
  return source;
}

core::Result<VerifiedInstaller> download_update_installer(const core::Json& manifest,
                                                          const UpdateSigningKey& key,
                                                          const FeedFetch& fetch) {
  const UpdateInstallerSource source = TRY(update_installer_source(manifest));
  FeedResponse response = TRY(fetch(source.url, installer_size_limit));
  if (response.status != 200) {
    return core::fail("update download " + source.url + " answered HTTP " +
                      std::to_string(response.status));
  }
  TRY(verify_minisign_signature(response.body, source.signature_file, key));
  return VerifiedInstaller{source.file_name, std::move(response.body)};
}

}  // namespace velquist_lib::updater
