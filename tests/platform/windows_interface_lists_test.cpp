// The checked-in lists the Windows build holds its hand-written COM and
// Windows Runtime declarations against, read on this build too: each list
// must be whole and consistent in itself (no slot left out, no id given to
// two interfaces, no source named that the list does not describe), so a
// list edited on a machine without the Windows build cannot rot unseen.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_locations.h"

namespace {

struct ListedLine {
  std::string name;
  std::string iid;
  std::size_t slot_count = 0;
  std::vector<std::string> sources;
  std::vector<std::size_t> slots;
};

struct List {
  std::set<std::string> described_sources;  // "#   A  ..." lines
  std::vector<ListedLine> interfaces;
};

List read_list(const std::string& file_name) {
  std::ifstream file(test_support::fixtures_folder() / ".." / "platform" / "windows_backend" /
                     file_name);
  EXPECT_TRUE(file) << "cannot read " << file_name;
  List list;
  const std::regex source_line(R"(^#   ([A-Z])  \S.*)");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_match(line, match, source_line)) list.described_sources.insert(match[1]);
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "interface") {
      ListedLine entry;
      words >> entry.name >> entry.iid >> entry.slot_count;
      for (std::string source; words >> source;) entry.sources.push_back(source);
      list.interfaces.push_back(std::move(entry));
    } else {
      EXPECT_FALSE(list.interfaces.empty()) << "a slot before any interface: " << line;
      if (!list.interfaces.empty()) list.interfaces.back().slots.push_back(std::stoul(first));
    }
  }
  return list;
}

class WindowsInterfaceList : public testing::TestWithParam<const char*> {};

TEST_P(WindowsInterfaceList, IsWholeAndConsistentInItself) {
  const List list = read_list(GetParam());
  ASSERT_FALSE(list.interfaces.empty());
  const std::regex iid_form("-|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::map<std::string, std::string> owner_of_iid;
  std::set<std::string> names;
  for (const ListedLine& entry : list.interfaces) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << "listed twice";
    EXPECT_TRUE(std::regex_match(entry.iid, iid_form)) << entry.iid;
    if (entry.iid != "-") {
      const auto [found, added] = owner_of_iid.emplace(entry.iid, entry.name);
      EXPECT_TRUE(added) << "the id of " << found->second << " too";
    }
    for (const std::string& source : entry.sources)
      EXPECT_TRUE(list.described_sources.contains(source))
          << "source " << source << " not described";
    // An interface with methods lists its slots one after another up to its last.
    if (entry.slots.empty()) {
      EXPECT_GE(entry.slot_count, 3u);
      continue;
    }
    for (std::size_t i = 1; i < entry.slots.size(); ++i)
      EXPECT_EQ(entry.slots[i], entry.slots[i - 1] + 1) << "a slot left out or repeated";
    EXPECT_GE(entry.slots.front(), 3u) << "IUnknown's three slots are not listed";
    EXPECT_EQ(entry.slots.back() + 1, entry.slot_count) << "the length is not the last slot's";
  }
}

INSTANTIATE_TEST_SUITE_P(EachList, WindowsInterfaceList,
                         testing::Values("webview2_interfaces.txt", "toast_interfaces.txt",
                                         "uia_interfaces.txt", "ocr_interfaces.txt",
                                         "capture_interfaces.txt",
                                         "text_segmenter_interfaces.txt"));

}  // namespace
