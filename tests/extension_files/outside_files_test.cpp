// Files brought in from outside for a page or an extension, judged with real
// files: the person's own files are read, other programs' hidden places,
// another profile's stores and the program's own descriptors never, under
// whatever name they are reached.
#include "src/extension_files/outside_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/extension_files/data_files_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;
using extension_test::DataFolder;
using extension_test::write_bytes;

bool is_refused(const DataFolder& folder, const fs::path& path) {
  auto opened = ext::open_outside_file(folder.context(), path.string(), 1 << 20);
  return !opened && opened.error().failure == ext::OutsideFileFailure::refused;
}

TEST(OutsideFiles, ThePersonsFilesAreReadAndHiddenOrForeignPlacesNever) {
  DataFolder folder;
  const fs::path home = folder.home();
  const fs::path outside = folder.outside();
  write_bytes(home / "Documents" / "notes.json", "{}");
  write_bytes(home / "Documents" / ".git" / "config", "[remote]");
  write_bytes(
      home / "snap" / "firefox" / "common" / ".mozilla" / "firefox" / "p.default" / "logins.json",
      "{}");
  write_bytes(home / ".ssh" / "id_ed25519", "key");
  write_bytes(home / ".config" / "app" / "deep" / "token.json", "{}");
  write_bytes(outside / "plain.json", "{}");
  fs::create_hard_link(home / ".ssh" / "id_ed25519", outside / "key");
  fs::create_hard_link(home / ".config" / "app" / "deep" / "token.json", outside / "token.json");
  fs::create_hard_link(outside / "plain.json", outside / "plain-twice.json");
  fs::create_symlink(home / ".ssh" / "id_ed25519", outside / "key-link");
  fs::create_symlink(outside / "plain.json", outside / "plain-link.json");
  // Another profile's stand-in root: its credentials and everything else in it.
  const fs::path other_root = outside / "other-profile";
  write_bytes(other_root / "credentials" / "current-user.json", R"({"credentials":[]})");
  write_bytes(other_root / "AppData" / "Local" / "Velquist" / "config" / "settings.json", "{}");
  const fs::path lock_only_root = outside / "fresh-profile";
  write_bytes(lock_only_root / "credentials" / "current-user.lock", "");
  write_bytes(lock_only_root / "registry" / "current-user.json", "{}");
  // A file this process holds open, reached through its own descriptors.
  write_bytes(outside / "log.txt", "the program's own lines");
  const int held = ::open((outside / "log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string fd = std::to_string(held);
  fs::create_symlink("/dev/fd/" + fd, outside / "to-log");

  struct Case {
    fs::path path;
    bool refused;
  };
  const Case cases[] = {
      {home / "Documents" / "notes.json", false},
      {outside / "plain.json", false},
      {outside / "plain-twice.json", false},
      {outside / "plain-link.json", false},
      {home / "Documents" / ".git" / "config", true},
      {home / "snap" / "firefox" / "common" / ".mozilla" / "firefox" / "p.default" / "logins.json",
       true},
      {home / ".ssh" / "id_ed25519", true},
      {outside / "key", true},
      {outside / "token.json", true},
      {outside / "key-link", true},
      {other_root / "credentials" / "current-user.json", true},
      {other_root / "AppData" / "Local" / "Velquist" / "config" / "settings.json", true},
      {lock_only_root / "registry" / "current-user.json", true},
      {"/dev/fd/" + fd, true},
      {"/proc/self/fd/" + fd, true},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + fd, true},
      {outside / "to-log", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_refused(folder, c.path), c.refused) << c.path;
  }
  ::close(held);
}

// ~/.ssh mounted a second time elsewhere is still ~/.ssh. Mounted in a child
// of its own mount namespace, which ends with it.
TEST(OutsideFiles, AFolderMountedElsewhereIsStillTheHiddenFolder) {
  DataFolder folder;
  write_bytes(folder.home() / ".ssh" / "id_ed25519", "key");
  write_bytes(folder.outside() / "plain" / "notes.json", "{}");
  fs::create_directories(folder.outside() / "mounted");
  fs::create_directories(folder.outside() / "mounted-plain");
  constexpr int no_mounts = 77;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((folder.home() / ".ssh").c_str(), (folder.outside() / "mounted").c_str(), nullptr,
                MS_BIND, nullptr) != 0 ||
        ::mount((folder.outside() / "plain").c_str(), (folder.outside() / "mounted-plain").c_str(),
                nullptr, MS_BIND, nullptr) != 0) {
      _exit(no_mounts);
    }
    const bool key_refused = is_refused(folder, folder.outside() / "mounted" / "id_ed25519");
    const bool notes_refused =
        is_refused(folder, folder.outside() / "mounted-plain" / "notes.json");
    _exit(key_refused && !notes_refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == no_mounts) GTEST_SKIP() << "no mount namespace for this user";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the mounted ~/.ssh was read, or the mounted plain folder was refused";
}

}  // namespace
