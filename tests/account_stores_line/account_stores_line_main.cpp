// The store files and the account token store for the renderer's tests of
// secrets: the key/value store files under <folder>/config and the token
// store of the stand-in (under VELQUIST_STANDIN_ROOT), through the product's
// own modules. One JSON request a line on standard input, one answer a line:
//   {"id":1,"cmd":"client_kv_store_initialize","fileName":..,"schemaVersion":1}
//   {"id":2,"cmd":"client_kv_store_snapshot","fileName":..}
//   {"id":3,"cmd":"client_kv_store_mutate","fileName":..,"entries":[{"key":..,"value":..}],
//    "deletedKeys":[..]}
//   {"id":4,"cmd":"account_secure_token_get","namespace":..}
//   {"id":5,"cmd":"account_secure_token_set","namespace":..,"token":..}
//   {"id":6,"cmd":"account_secure_token_clear","namespace":..}
// -> {"id":..,"ok":reply} or {"id":..,"error":"text"}, the commands' own texts.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "src/account_secure_store/account_secure_token_store.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/core/json.h"
#include "src/storage_profiles/storage_profile.h"

namespace {

namespace fs = std::filesystem;
namespace kv = velquist_lib::commands::client_kv_store;
namespace tokens = velquist_lib::account_secure_store;

core::Result<core::Json> run(const kv::ClientKvStoreCommandContext& context,
                             const velquist_lib::storage_profiles::StorageProfile& profile,
                             const core::Json& request) {
  const std::string cmd = request.value("cmd", "");
  const std::string file = request.value("fileName", "");
  if (cmd == "client_kv_store_initialize")
    return kv::client_kv_store_initialize(context, file,
                                          request.value("schemaVersion", std::uint64_t{1}));
  if (cmd == "client_kv_store_snapshot") return kv::client_kv_store_snapshot(context, file);
  if (cmd == "client_kv_store_mutate") {
    std::vector<kv::ClientKvStoreEntry> entries;
    for (const auto& entry : request.value("entries", core::Json::array()))
      entries.push_back({entry.value("key", ""), entry.value("value", core::Json())});
    std::vector<std::string> deleted;
    for (const auto& key : request.value("deletedKeys", core::Json::array()))
      deleted.push_back(key.get<std::string>());
    return kv::client_kv_store_mutate(context, file, entries, deleted, std::nullopt);
  }
  const std::string name = request.value("namespace", "");
  if (cmd == "account_secure_token_get") {
    auto token = TRY(tokens::read_account_token(name, &profile));
    return token ? core::Json(*token) : core::Json();
  }
  if (cmd == "account_secure_token_set") {
    const std::string token = request.value("token", "");
    TRY(tokens::check_token_not_blank(token));
    TRY(tokens::write_account_token(name, token, &profile));
    return core::Json();
  }
  if (cmd == "account_secure_token_clear") {
    TRY(tokens::clear_account_token(name, &profile));
    return core::Json();
  }
  return core::fail("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velquist_account_stores_line <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  kv::ClientKvStoreCommandContext context;
  context.store.config_dir = [folder]() -> core::Result<fs::path> { return folder / "config"; };
  const velquist_lib::storage_profiles::StorageProfile profile{.path = folder};
  std::cout << core::write_json(core::Json{{"ready", true}}) << std::endl;
  for (std::string text; std::getline(std::cin, text);) {
    if (text.empty()) continue;
    auto request = core::parse_json(text);
    core::Json line = core::Json::object();
    line["id"] = request ? request->value("id", core::Json()) : core::Json();
    auto result = request ? run(context, profile, *request) : core::fail("not JSON");
    if (result)
      line["ok"] = std::move(*result);
    else
      line["error"] = result.error();
    std::cout << core::write_json(line) << std::endl;
  }
  return 0;
}
