#include <gtest/gtest.h>

#include <cstdint>

#include "src/platform/popup_menu.h"
#include "tests/platform/contract/desktop_fixture.h"

namespace platform::contract {
namespace {

// A menu takes items until it is destroyed; after that every call on its
// handle fails with ERROR_INVALID_MENU_HANDLE, tracking included.
TEST(PopupMenuContract, AMenuTakesItemsUntilItIsDestroyed) {
  ::contract::ContractDesktop desktop;
  auto menu = create_popup_menu();
  ASSERT_TRUE(menu.has_value()) << menu.error().code;
  ASSERT_TRUE(static_cast<bool>(*menu));
  PumpThread owner{desktop.host(), get_current_process_id(), "MenuOwner"};
  ASSERT_NE(owner.hwnd(), null_hwnd);
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uintptr_t id;
    const char* text;
  };
  const Case items[] = {
      {"a text item", mf::string, 1, "Open Vel Quist"},
      {"a separator", mf::separator, 0, ""},
      {"a grayed item", mf::string | mf::grayed, 2, "\xE9\x80\x80\xE5\x87\xBA"},
  };
  for (const Case& c : items) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(append_menu(*menu, c.flags, c.id, c.text).has_value());
  }
  EXPECT_TRUE(destroy_menu(*menu).has_value());
  auto tracked = track_popup_menu(*menu, tpm::returncmd, 10, 10, owner.hwnd());
  ASSERT_FALSE(tracked.has_value());
  EXPECT_EQ(tracked.error().code, error_code::invalid_menu_handle);

  struct After {
    const char* name;
    Win32Result<void> result;
  };
  const After after[] = {
      {"destroying it again", destroy_menu(*menu)},
      {"appending to it", append_menu(*menu, mf::string, 3, "late")},
  };
  for (const After& c : after) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    if (c.result.error().code == 0) {
      CONTRACT_SKIP_UNDER_WINE(
          "DestroyMenu and AppendMenuW refuse a destroyed menu without setting the last error");
    }
    EXPECT_EQ(c.result.error().code, error_code::invalid_menu_handle);
  }
}

}  // namespace
}  // namespace platform::contract
