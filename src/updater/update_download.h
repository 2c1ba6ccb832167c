#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/updater/minisign_signature.h"
#include "src/updater/update_feed.h"

// An offered update's installer: the signed manifest names it for this
// program's target, {"platforms": {"windows-x86_64": {"url", "signature"}}},
// where "signature" is the Base64 form of the installer's minisign signature
// file. The installer is taken only when that signature verifies under the
// same key as the feed; no byte of an unchecked download is kept.
namespace velquist_lib::updater {

inline constexpr std::string_view update_target = "windows-x86_64";
inline constexpr std::size_t installer_size_limit = 512 * 1024 * 1024;

struct UpdateInstallerSource {
  std::string url;
  std::string file_name;       // the URL's last segment: letters, digits, ".", "-", "_"
  std::string signature_file;  // decoded
};

// Fails with what the manifest lacks: no download for the target, a URL that
// is not http or https, a file name that is not an ".msi" or ".exe"
// installer, a signature that is not Base64.
core::Result<UpdateInstallerSource> update_installer_source(const core::Json& manifest);

struct VerifiedInstaller {
  std::string file_name;
  std::string bytes;
};

// Downloads the manifest's installer (at most installer_size_limit bytes)
// and checks its signature: "update download {url} answered HTTP {status}",
// the fetch's failure, or the signature check's ("update signature does not
// verify", ...).
core::Result<VerifiedInstaller> download_update_installer(const core::Json& manifest,
                                                          const UpdateSigningKey& key,
                                                          const FeedFetch& fetch);

}  // namespace velquist_lib::updater
