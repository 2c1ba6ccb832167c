#include "src/client_kv_store/store_entry_reader.h"

#include "src/client_kv_store/store_files.h"

namespace velquist_lib::client_kv_store {

core::Result<StoreEntryRead> read_store_entry(const std::filesystem::path& store_path,
                                              std::string_view key) {
  const StoreDocument document = TRY(read_store_file(store_path));
  return store_envelope_fields(key, document);
}

}  // namespace velquist_lib::client_kv_store
