#pragma once

#include <filesystem>
#include <memory>

#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/zip_archive/zip_archive.h"

// The downloaded archive as the zip reader's source: read in place, a piece
// at a time, never loaded whole. Others may read, write and delete the file
// meanwhile. Blocks on disk I/O.
namespace velquist_lib::commands::extension_data_download {

core::Result<std::shared_ptr<zip_archive::ZipSource>, core::OsError> open_data_archive_source(
    const std::filesystem::path& archive);

}  // namespace velquist_lib::commands::extension_data_download
