// The desktop-shell launch: the declared shell interfaces' ids and the slots
// the chain calls, as Microsoft's reference pages name them and two
// independent interface listings (a vtable-index binding of the Windows
// headers, and a second binding listing each interface's methods in order)
// place them; and a real program started through Explorer's shell dispatch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "src/platform/elevation_launch.h"
#include "src/platform/windows/explorer_shell_com.h"
#include "tests/platform/windows_backend/interface_table.h"
#include "tests/support/test_files.h"

namespace {

namespace com = platform::windows::explorer_shell_com;
using interface_table::iid_text;
using interface_table::slot_of;

TEST(ExplorerShellInterfaces, IdsAndTheSlotsTheLaunchCalls) {
  EXPECT_EQ(iid_text(com::clsid_shell_windows), "9ba05972-f6a8-11cf-a442-00a0c90a8f39");
  EXPECT_EQ(iid_text(com::iid_shell_windows), "85cb6900-4d95-11cf-960c-0080c7f4ee85");
  EXPECT_EQ(iid_text(com::iid_service_provider), "6d5140c1-7436-11ce-8034-00aa006009fa");
  EXPECT_EQ(iid_text(com::sid_top_level_browser), "4c96be40-915c-11cf-99d3-00aa004ae837");
  EXPECT_EQ(iid_text(com::iid_shell_browser), "000214e2-0000-0000-c000-000000000046");
  EXPECT_EQ(iid_text(com::iid_dispatch), "00020400-0000-0000-c000-000000000046");
  EXPECT_EQ(iid_text(com::iid_shell_folder_view_dual), "e7a1af80-4d96-11cf-960c-0080c7f4ee85");
  EXPECT_EQ(iid_text(com::iid_shell_dispatch2), "a4c6892c-3ba9-11d2-9dea-00c04fb16162");

  EXPECT_EQ(slot_of(&com::Unknown::query_interface), 0u);
  EXPECT_EQ(slot_of(&com::Unknown::release), 2u);
  EXPECT_EQ(slot_of(&com::ShellWindows::get_count), 7u);
  EXPECT_EQ(slot_of(&com::ShellWindows::find_window_sw), 15u);
  EXPECT_EQ(slot_of(&com::ServiceProvider::query_service), 3u);
  EXPECT_EQ(slot_of(&com::ShellBrowser::get_window), 3u);
  EXPECT_EQ(slot_of(&com::ShellBrowser::insert_menus_sb), 5u);
  EXPECT_EQ(slot_of(&com::ShellBrowser::get_control_window), 13u);
  EXPECT_EQ(slot_of(&com::ShellBrowser::query_active_shell_view), 15u);
  EXPECT_EQ(slot_of(&com::ShellView::translate_accelerator), 5u);
  EXPECT_EQ(slot_of(&com::ShellView::get_item_object), 15u);
  EXPECT_EQ(slot_of(&com::ShellFolderViewDual::get_application), 7u);
  EXPECT_EQ(slot_of(&com::ShellDispatch2::undo_minimize_all), 15u);
  EXPECT_EQ(slot_of(&com::ShellDispatch2::control_panel_item), 29u);
  EXPECT_EQ(slot_of(&com::ShellDispatch2::shell_execute), 31u);
}

// Explorer starts the system's command interpreter, which leaves a file; the
// shell's process is told once, before the start.
TEST(ExplorerShellLaunch, ExplorerStartsTheProgram) {
  test_support::TempFolder folder("velquist-explorer-launch-");
  const std::filesystem::path marker = folder.path() / "started.txt";
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::string command = std::filesystem::path(system).string() + "\\cmd.exe";
  int observed = 0;
  auto launched =
      platform::launch_through_desktop_shell(command, "/c echo started>\"" + marker.string() + "\"",
                                             folder.path().string(), [&](platform::ProcessId) {
                                               ++observed;
                                               EXPECT_FALSE(std::filesystem::exists(marker));
                                             });
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(observed, 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the program Explorer started left no file";
}

}  // namespace
