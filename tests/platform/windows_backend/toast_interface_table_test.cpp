// The declared toast interfaces against the checked-in list of their ids and
// vtable slots (toast_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text.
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
#include <utility>
#include <vector>

#include "src/platform/windows/toast_com.h"

namespace {

using namespace platform::windows::toast_com;

// g++ represents a pointer to a virtual member function as one plus the
// method's byte offset in the vtable, so the pointer names the slot.
template <class Member>
std::size_t toast_slot_of(Member member) {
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
struct ToastSlotAfter : Interface {
  virtual void after_last_slot() = 0;

 protected:
  ~ToastSlotAfter() = default;
};

struct DeclaredToastInterface {
  std::string name;
  GUID iid;
  std::size_t slot_count;
  std::map<std::size_t, std::string> methods;  // own slots only
};

template <class Interface>
DeclaredToastInterface declared(std::string name,
                                std::vector<std::pair<std::size_t, std::string>> methods) {
  return {std::move(name), Interface::iid,
          toast_slot_of(&ToastSlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

#define VQ_TOAST_SLOT(owner, method)       \
  std::pair<std::size_t, std::string> {    \
    toast_slot_of(&owner::method), #method \
  }

std::vector<DeclaredToastInterface> declared_toast_interfaces() {
  return {
      declared<IToastNotificationManagerStatics>(
          "IToastNotificationManagerStatics",
          {VQ_TOAST_SLOT(IToastNotificationManagerStatics, CreateToastNotifier),
           VQ_TOAST_SLOT(IToastNotificationManagerStatics, CreateToastNotifierWithId),
           VQ_TOAST_SLOT(IToastNotificationManagerStatics, GetTemplateContent)}),
      declared<IToastNotifier>(
          "IToastNotifier",
          {VQ_TOAST_SLOT(IToastNotifier, Show), VQ_TOAST_SLOT(IToastNotifier, Hide),
           VQ_TOAST_SLOT(IToastNotifier, get_Setting), VQ_TOAST_SLOT(IToastNotifier, AddToSchedule),
           VQ_TOAST_SLOT(IToastNotifier, RemoveFromSchedule),
           VQ_TOAST_SLOT(IToastNotifier, GetScheduledToastNotifications)}),
      declared<IToastNotificationFactory>(
          "IToastNotificationFactory",
          {VQ_TOAST_SLOT(IToastNotificationFactory, CreateToastNotification)}),
      declared<IXmlDocumentIO>("IXmlDocumentIO",
                               {VQ_TOAST_SLOT(IXmlDocumentIO, LoadXml),
                                VQ_TOAST_SLOT(IXmlDocumentIO, LoadXmlWithSettings),
                                VQ_TOAST_SLOT(IXmlDocumentIO, SaveToFileAsync)}),
      declared<IActivationFactory>("IActivationFactory",
                                   {VQ_TOAST_SLOT(IActivationFactory, ActivateInstance)}),
  };
}

struct ListedToastInterface {
  std::string iid;
  std::size_t slot_count = 0;
  std::map<std::size_t, std::string> methods;
};

std::map<std::string, ListedToastInterface> listed_toast_interfaces() {
  const auto path = std::filesystem::path(VELQUIST_TEST_FIXTURES_DIR) / ".." / "platform" /
                    "windows_backend" / "toast_interfaces.txt";
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path.string();
  std::map<std::string, ListedToastInterface> listed;
  ListedToastInterface* current = nullptr;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "interface") {
      std::string name;
      ListedToastInterface entry;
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

std::string toast_iid_text(const GUID& iid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return text;
}

TEST(ToastInterfaceTable, TheBaseHoldsIInspectablesSixSlots) {
  using Base = platform::windows::winrt_com::Inspectable;
  EXPECT_EQ(toast_slot_of(&Base::query_interface), 0u);
  EXPECT_EQ(toast_slot_of(&Base::get_trust_level), 5u);
  EXPECT_EQ(toast_slot_of(&ToastSlotAfter<Base>::after_last_slot), 6u);
}

TEST(ToastInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  const auto listed = listed_toast_interfaces();
  const auto declared = declared_toast_interfaces();
  EXPECT_EQ(listed.size(), declared.size());
  for (const DeclaredToastInterface& entry : declared) {
    SCOPED_TRACE(entry.name);
    const auto found = listed.find(entry.name);
    ASSERT_NE(found, listed.end()) << "not in the list";
    EXPECT_EQ(toast_iid_text(entry.iid), found->second.iid);
    EXPECT_EQ(entry.slot_count, found->second.slot_count);
    EXPECT_EQ(found->second.methods.size() + 6, found->second.slot_count)
        << "the list leaves a slot out";
    EXPECT_EQ(entry.methods, found->second.methods);
  }
}

}  // namespace
