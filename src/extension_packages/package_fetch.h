#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"
#include "src/extension_packages/package_intake.h"
#include "src/platform/http_client.h"

// Intake of a package from the network: downloaded whole over the HTTP port,
// refused unless its SHA-256 is the one the caller expects, then prepared
// as a local package file is. Blocks its caller's thread on the download.
namespace velquist_lib::commands::extension {

// The body of a package download is held in memory; a catalogue release
// is at most this large, so a larger answer is refused as it arrives.
inline constexpr std::uint64_t max_package_download_bytes = max_package_file_bytes;

// Receives each "extension:install-progress" payload; best effort.
using InstallProgressSink = std::function<void(const core::Json&)>;

// {tempId, manifestStr, packageHash}: "Extension packages installed from the
// network must include sha256 integrity metadata.", "Download failed:
// {e}", "HTTP {status} {phrase}: download failed", "Download read error:
// {e}", "SHA256 mismatch: expected {expected}, got {actual}", or intake's
// own texts. The prepared folder is removed on any failure after it exists.
core::Result<core::Json> extension_fetch_to_temp(const ExtensionStorageContext& context,
                                                 std::string_view download_url,
                                                 const std::optional<std::string>& sha256,
                                                 const InstallProgressSink& progress,
                                                 platform::http::EngineSettings settings = {});

}  // namespace velquist_lib::commands::extension
