#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "tests/extension_files/data_files_test_support.h"
#include "tests/support/zip_builder.h"

// Shared by the package tests: a package file made in the test from named
// entries, and the manifest of a small translator extension.
namespace package_test {

namespace fs = std::filesystem;
using extension_test::DataFolder;
using test_support::ZipBuildEntry;

inline std::string manifest_text(const std::string& id, const std::string& version,
                                 const std::vector<std::string>& permissions = {"translate"}) {
  core::Json manifest = core::Json::object();
  manifest["id"] = id;
  manifest["author"] = "Acme Tools <dev@acme.example>";
  manifest["version"] = version;
  manifest["permissions"] = permissions;
  return core::write_json(manifest);
}

// acme-tools.<id>, as the manifest's author and id derive it.
inline std::string local_id_of(const std::string& id) {
  return "acme-tools." + id;
}

// The local id of the "reverse" translator that translator_entries builds by default.
inline const std::string reverse_local_id = local_id_of("reverse");

inline std::vector<ZipBuildEntry> translator_entries(const std::string& version,
                                                     const std::string& id = "reverse") {
  return {ZipBuildEntry("manifest.json", manifest_text(id, version)),
          ZipBuildEntry("index.js", "export const translate = (t) => [...t].reverse().join('');\n"),
          ZipBuildEntry("locales/en.json", R"({"name":"Reverse"})", 0)};
}

// Writes the archive under `folder` as <name>.velqext and returns its path.
inline fs::path write_package(const fs::path& folder, const std::string& name,
                              const std::vector<ZipBuildEntry>& entries) {
  fs::create_directories(folder);
  const fs::path path = folder / (name + ".velqext");
  test_support::write_bytes(path, test_support::build_zip(entries));
  return path;
}

}  // namespace package_test
