// A real child process installs or updates an extension and is killed with
// SIGKILL at each step of the install transaction; the next start's
// recovery must leave the old state or the new one, never a mixture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "src/extension_packages/install_finalize.h"
#include "src/extension_packages/install_transactions.h"
#include "src/extension_packages/package_intake.h"
#include "tests/extension_packages/package_test_support.h"

namespace {

using namespace package_test;
namespace ext = velquist_lib::commands::extension;

enum class KillAt {
  marker_created,
  marker_written,
  marker_flushed,
  marker_published,
  staged,
  activated,
  finalized,
  committed
};

struct Point {
  const char* label;
  KillAt at;
};
constexpr Point points[] = {{"marker created", KillAt::marker_created},
                            {"marker written", KillAt::marker_written},
                            {"marker flushed", KillAt::marker_flushed},
                            {"marker published", KillAt::marker_published},
                            {"previous install moved aside", KillAt::staged},
                            {"new install in place", KillAt::activated},
                            {"finalized, not committed", KillAt::finalized},
                            {"committed", KillAt::committed}};

// Tells the parent where it stands, then waits for the kill.
[[noreturn]] void stop_here(int progress) {
  if (::write(progress, "x", 1) != 1) _exit(4);
  for (;;) ::pause();
}

// Runs in the child: intake, finalize and commit of `version`, stopping at
// `at`. Exits with 5 when the step never came (a fresh install has no
// staging).
[[noreturn]] void install_until(const DataFolder& folder, const fs::path& package, bool is_update,
                                KillAt at, int progress) {
  auto prepared = ext::extension_install_from_file(folder.context(), package.string());
  if (!prepared) _exit(3);
  ext::ActivationObserver observe;
  observe.marker = [&](ext::MarkerWriteStep step) {
    const KillAt reached = step == ext::MarkerWriteStep::created   ? KillAt::marker_created
                           : step == ext::MarkerWriteStep::written ? KillAt::marker_written
                           : step == ext::MarkerWriteStep::flushed ? KillAt::marker_flushed
                                                                   : KillAt::marker_published;
    if (reached == at) stop_here(progress);
  };
  observe.step = [&](ext::ActivationStep step) {
    if (step == ext::ActivationStep::staged && at == KillAt::staged) stop_here(progress);
    if (step == ext::ActivationStep::activated && at == KillAt::activated) stop_here(progress);
  };
  auto finalized = ext::extension_finalize_install(folder.context(),
                                                   {.temp_id = (*prepared)["tempId"],
                                                    .scope = "community",
                                                    .local_id = reverse_local_id,
                                                    .is_update = is_update,
                                                    .permission_expansion_confirmed = true},
                                                   observe);
  if (!finalized) _exit(6);
  if (at == KillAt::finalized) stop_here(progress);
  auto committed = ext::extension_commit_install(
      folder.context(), {(*finalized)["transactionId"], "community", reverse_local_id});
  if (!committed) _exit(7);
  stop_here(progress);
}

// The installed version, or nothing.
std::optional<std::string> installed_version(const DataFolder& folder) {
  const fs::path manifest = folder.plugins() / "community" / reverse_local_id / "manifest.json";
  if (!fs::exists(manifest)) return std::nullopt;
  auto parsed = core::parse_json(test_support::read_bytes(manifest));
  return parsed ? parsed->at("version").get<std::string>() : "unreadable";
}

void run_killed_install(bool is_update) {
  for (const Point& point : points) {
    if (!is_update && point.at == KillAt::staged) continue;
    SCOPED_TRACE(point.label);
    DataFolder folder;
    if (is_update) {
      const auto first =
          write_package(folder.root() / "packages", "v1", translator_entries("1.0.0"));
      auto prepared = ext::extension_install_from_file(folder.context(), first.string());
      ASSERT_TRUE(prepared) << prepared.error();
      auto finalized = ext::extension_finalize_install(folder.context(),
                                                       {.temp_id = (*prepared)["tempId"],
                                                        .scope = "community",
                                                        .local_id = reverse_local_id,
                                                        .is_update = false,
                                                        .permission_expansion_confirmed = false});
      ASSERT_TRUE(finalized) << finalized.error().message;
      ASSERT_TRUE(ext::extension_commit_install(
          folder.context(), {(*finalized)["transactionId"], "community", reverse_local_id}));
      test_support::write_bytes(
          folder.plugins() / "community" / reverse_local_id / "main" / "data" / "n", "kept");
    }
    const auto second =
        write_package(folder.root() / "packages", "v2", translator_entries("2.0.0"));
    const std::optional<std::string> before = installed_version(folder);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      install_until(folder, second, is_update, point.at, fds[1]);
    }
    ::close(fds[1]);
    char byte = 0;
    const auto got = ::read(fds[0], &byte, 1);
    ::close(fds[0]);
    if (got == 1) {
      ASSERT_EQ(::kill(child, SIGKILL), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped at its step, exit " << WEXITSTATUS(status);

    // The next start.
    auto recovered = ext::extension_cleanup_temp_dirs(folder.context());
    ASSERT_TRUE(recovered) << recovered.error().message;
    const std::optional<std::string> after = installed_version(folder);
    if (point.at == KillAt::committed)
      EXPECT_EQ(after, "2.0.0");
    else
      EXPECT_EQ(after, before);
    if (is_update) {
      EXPECT_EQ(test_support::read_bytes(folder.plugins() / "community" / reverse_local_id /
                                         "main" / "data" / "n"),
                "kept");
    }
    // Nothing of the install machinery is left.
    for (const fs::path& dir : {folder.plugins(), folder.plugins() / "community"}) {
      for (const auto& name : test_support::folder_names(dir))
        EXPECT_FALSE(name.starts_with("_install_")) << dir / name;
    }
  }
}

TEST(InstallKillTest, KilledFreshInstallRecoversToNothingOrTheNewInstall) {
  run_killed_install(false);
}

TEST(InstallKillTest, KilledUpdateRecoversToTheOldOrTheNewVersion) {
  run_killed_install(true);
}

}  // namespace
