#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "src/core/result.h"

// File-system texts and the free-space check the data-file writes share.
namespace velquist_lib::commands::extension_data_download {

// "{description} (os error {code})".
std::string system_error_text(const std::error_code& code);
// The same for the current errno.
std::string errno_error_text();

// "Not enough free space to {purpose} (required {n}, available {m})" when the
// volume holding the path's folder has less than `required` bytes; passes
// when the volume cannot be measured.
core::Status ensure_free_space(const std::filesystem::path& path, std::uint64_t required,
                               std::string_view purpose);

}  // namespace velquist_lib::commands::extension_data_download
