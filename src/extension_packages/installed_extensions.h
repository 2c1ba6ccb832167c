#pragma once

#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"

// Installed extensions as folders: every instance listed with its data size,
// one instance's data emptied, one extension removed with all its
// instances. No manifest read; a removal holds the install transaction lock.
// Blocking file work.
namespace velquist_lib::commands::extension {

// [{origin, localId, suffix, dataSize}], official first, listing order.
core::Result<core::Json> extension_list_dirs(const ExtensionStorageContext& context);

// Null; the data folder stays, empty. The first failure's I/O text alone.
core::Result<core::Json> extension_clear_data_dir(const ExtensionStorageContext& context,
                                                  const ExtensionInstance& instance);

// Null; "Failed to remove extension directory: {io}".
core::Result<core::Json> extension_remove(const ExtensionStorageContext& context,
                                          std::string_view origin, std::string_view local_id);

}  // namespace velquist_lib::commands::extension
