#pragma once

// What the interface table tests share: a declared method's vtable slot, an
// interface's vtable length, and the checked-in list (an "interface <name>
// <iid> <slots>" line, then "<slot> <method>" lines) they are held against.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_locations.h"

namespace interface_table {

// g++ represents a pointer to a virtual member function as one plus the
// method's byte offset in the vtable, so the pointer names the slot.
template <class Member>
std::size_t slot_of(Member member) {
  struct Raw {
    std::uintptr_t function_or_offset;
    std::ptrdiff_t this_adjustment;
  };
  static_assert(sizeof(Member) == sizeof(Raw));
  Raw raw{};
  std::memcpy(&raw, &member, sizeof raw);
  EXPECT_EQ(raw.function_or_offset & 1, 1u) << "not a virtual method";
  return (raw.function_or_offset - 1) / sizeof(void*);
}

// A method added after the interface's own takes the first slot past its
// vtable: that slot is the vtable's length.
template <class Interface>
struct SlotAfter : Interface {
  virtual void after_last_slot() = 0;

 protected:
  ~SlotAfter() = default;
};

struct ListedInterface {
  std::string iid;
  std::size_t slot_count = 0;
  std::map<std::size_t, std::string> methods;  // slot -> method
};

// The list next to the tests, by interface name.
inline std::map<std::string, ListedInterface> listed_interfaces(std::string_view file_name) {
  const auto path =
      test_support::fixtures_folder() / ".." / "platform" / "windows_backend" / file_name;
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path.string();
  std::map<std::string, ListedInterface> listed;
  ListedInterface* current = nullptr;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "interface") {
      std::string name;
      ListedInterface entry;
      words >> name >> entry.iid >> entry.slot_count;
      current = &(listed[name] = std::move(entry));
    } else if (current != nullptr) {
      std::string method;
      words >> method;
      current->methods[std::stoul(first)] = method;
    }
  }
  return listed;
}

// An interface as a test declares it: its id as the list writes ids ("-" for
// one never asked for), its vtable's length and its methods by slot.
struct DeclaredWithMethods {
  std::string name;
  std::string iid;
  std::size_t slot_count;
  std::map<std::size_t, std::string> methods;
};

// Each declared interface is in the list with its id, vtable length and
// methods, and the list names a method in every slot past the `inherited`.
inline void expect_as_listed(std::string_view file_name,
                             const std::vector<DeclaredWithMethods>& declared,
                             std::size_t inherited) {
  const auto listed = listed_interfaces(file_name);
  EXPECT_EQ(listed.size(), declared.size());
  for (const DeclaredWithMethods& entry : declared) {
    SCOPED_TRACE(entry.name);
    const auto found = listed.find(entry.name);
    ASSERT_NE(found, listed.end()) << "not in the list";
    EXPECT_EQ(entry.iid, found->second.iid);
    EXPECT_EQ(entry.slot_count, found->second.slot_count);
    EXPECT_EQ(found->second.methods.size() + inherited, found->second.slot_count)
        << "the list leaves a slot out";
    EXPECT_EQ(entry.methods, found->second.methods);
  }
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", as the list writes ids.
template <class Guid>
std::string iid_text(const Guid& iid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return text;
}

}  // namespace interface_table
