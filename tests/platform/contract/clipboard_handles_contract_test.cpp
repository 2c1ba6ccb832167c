// What Windows does for the clipboard formats that are handles: the file
// list of CF_HDROP as DragQueryFileW reads it from a DROPFILES block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/clipboard.h"
#include "src/platform/clipboard_handles.h"
#include "tests/platform/contract/contract_desktop.h"

namespace {

namespace cf = platform::clipboard_format;
using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// DROPFILES: the names' offset, a point, the non-client flag, the wide flag,
// then each name with its NUL and one more NUL.
Bytes drop_files(const std::vector<std::u16string>& names, bool wide = true) {
  Bytes out;
  put_u32(out, 20);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, wide ? 1 : 0);
  for (const std::u16string& name : names) {
    for (char16_t unit : name) {
      out.push_back(static_cast<std::uint8_t>(unit));
      if (wide) out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.insert(out.end(), wide ? 2 : 1, 0);
  }
  out.insert(out.end(), wide ? 2 : 1, 0);
  return out;
}

std::vector<std::u16string> as_text(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::u16string> out;
  for (const auto& path : paths) out.push_back(path.u16string());
  return out;
}

// Puts the block on the clipboard as CF_HDROP, then reads the file list.
std::optional<std::vector<std::filesystem::path>> written_and_read(const Bytes& block) {
  EXPECT_TRUE(platform::open_clipboard(platform::null_hwnd));
  EXPECT_TRUE(platform::empty_clipboard());
  EXPECT_TRUE(platform::set_clipboard_data(cf::hdrop, block));
  EXPECT_TRUE(platform::close_clipboard());
  EXPECT_TRUE(platform::open_clipboard(platform::null_hwnd));
  auto names = platform::query_clipboard_drop_files();
  EXPECT_TRUE(platform::close_clipboard());
  return names;
}

TEST(ClipboardHandlesContract, TheFileListOfCfHdropComesBackInOrder) {
  contract::ContractDesktop desktop;
  struct Case {
    const char* name;
    std::vector<std::u16string> names;
    bool wide;
  };
  const Case cases[] = {
      {"two wide names", {u"C:\\copied\\a.png", u"C:\\copied\\notes.txt"}, true},
      {"ANSI names", {u"C:\\copied\\b.jpg"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto names = written_and_read(drop_files(c.names, c.wide));
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(as_text(*names), c.names);
  }
}

TEST(ClipboardHandlesContract, ADropBlockWithoutNamesIsAnEmptyList) {
  contract::ContractDesktop desktop;
  auto names = written_and_read(drop_files({}));
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
}

TEST(ClipboardHandlesContract, WithoutCfHdropThereIsNoFileListAndNoBitmap) {
  contract::ContractDesktop desktop;
  ASSERT_TRUE(platform::open_clipboard(platform::null_hwnd));
  ASSERT_TRUE(platform::empty_clipboard());
  ASSERT_TRUE(platform::set_clipboard_data(cf::unicode_text, Bytes{'a', 0, 0, 0}));
  ASSERT_TRUE(platform::close_clipboard());
  ASSERT_TRUE(platform::open_clipboard(platform::null_hwnd));
  EXPECT_FALSE(platform::query_clipboard_drop_files().has_value());
  EXPECT_FALSE(platform::get_clipboard_bitmap().has_value());
  ASSERT_TRUE(platform::close_clipboard());
}

}  // namespace
