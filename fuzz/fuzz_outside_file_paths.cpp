// The path checks of a file brought in from outside (a local appcast, a data
// file's source), through the bounded reader, over a small tree of the
// program's folders, a home with its hidden places, links and a hard link to
// a secret: whatever path is asked for (climbing with "..", doubled
// separators, links in the middle), a file that opens lies, once every link
// is followed, outside the program's folders, outside the home's dot-files
// and dot-folders, and is not a secret under another name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/extension_files/outside_files.h"

namespace velquist_lib::desktop_app_identity {

// The program's own storage context (beside the path checks in their unit)
// is never made here: the tree below is the context.
core::Result<StorageLayout> resolve_storage_layout() {
  std::abort();
}

}  // namespace velquist_lib::desktop_app_identity

namespace {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Tree {
  Tree() {
    char pattern[] = "/tmp/velquist-fuzz-outside-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern) != nullptr);
    root = fs::canonical(pattern);
    write(root / "durable" / "config" / "credentials.json", "{}");
    write(root / "durable" / "data" / "store.json", "{}");
    write(root / "local" / "logs" / "log.txt", "log");
    write(root / "home" / ".ssh" / "id", "key");
    write(root / "home" / "docs" / "feed.json", "[]");
    write(root / "home" / "docs" / ".git" / "config", "[core]");
    write(root / "outside" / "feed.json", "[]");
    fs::create_symlink(root / "durable" / "config", root / "outside" / "config-link");
    fs::create_symlink(root / "home" / ".ssh", root / "home" / "docs" / "keys");
    fs::create_symlink("..", root / "outside" / "up");
    fs::create_hard_link(root / "durable" / "config" / "credentials.json",
                         root / "outside" / "hard.json");
    context.resolve_refused_places = [this]() -> core::Result<ext::RefusedPlaces> {
      return ext::RefusedPlaces{
          .program_folders = {root / "durable", root / "local"},
          .secret_folders = {root / "durable" / "config", root / "durable" / "data"},
          .home_folder = root / "home",
          .system_folders = {},
      };
    };
    secret = fs::canonical(root / "durable" / "config" / "credentials.json");
  }

  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  bool within(const fs::path& path, const fs::path& base) const {
    auto at = path.begin();
    for (const auto& part : base) {
      if (at == path.end() || *at != part) return false;
      ++at;
    }
    return true;
  }

  fs::path root;
  fs::path secret;
  ext::ExtensionStorageContext context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  const std::string_view asked(reinterpret_cast<const char*>(data), size);
  if (asked.find('\0') != std::string_view::npos) return 0;
  const std::string path = (tree.root / "outside").string() + "/" + std::string(asked);
  // Inside the tree only, so the fuzzer never reads the machine's own files.
  std::error_code outside;
  if (!tree.within(fs::weakly_canonical(path, outside), tree.root) || outside) return 0;
  auto file = ext::open_outside_file(tree.context, path, 4096);
  if (!file) return 0;
  std::error_code error;
  const fs::path final = fs::canonical(path, error);
  if (error) return 0;  // changed meanwhile: nothing to judge
  FUZZ_CHECK(!tree.within(final, tree.root / "durable"));
  FUZZ_CHECK(!tree.within(final, tree.root / "local"));
  if (tree.within(final, tree.root / "home")) {
    const fs::path below = final.lexically_relative(tree.root / "home");
    FUZZ_CHECK(below.empty() || below.begin()->native().front() != '.');
  }
  FUZZ_CHECK(!fs::equivalent(final, tree.secret, error));
  return 0;
}
