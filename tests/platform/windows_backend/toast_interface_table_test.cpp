// The declared toast interfaces against the checked-in list of their ids and
// vtable slots (toast_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/windows/toast_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

using namespace platform::windows::toast_com;

using interface_table::iid_text;
using interface_table::slot_of;
using interface_table::SlotAfter;

// Compares each declared toast interface with its entry in a text list, by id, slot count and
// method names per slot. declared_toast_interfaces builds the rows from the compiled types through
// declared, and the last test looks each one up by name in the parsed list. A separate test pins
// the IInspectable base at six slots, on which the count of own methods rests.
struct DeclaredToastInterface {
  std::string name;
  GUID iid;
  std::size_t slot_count;
  std::map<std::size_t, std::string> methods;  // own slots only
};

template <class Interface>
DeclaredToastInterface declared(std::string name,
                                std::vector<std::pair<std::size_t, std::string>> methods) {
  // The slot just after the last one equals the number of slots, base included: IToastNotifier's
  // six methods fill 6 to 11, so it gives 12.
  return {std::move(name), Interface::iid, slot_of(&SlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

// #method turns the identifier into the name, so a method has to be declared under its published
// spelling to match the list.
#define VQ_TOAST_SLOT(owner, method)    \
  std::pair<std::size_t, std::string> { \
    slot_of(&owner::method), #method    \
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

TEST(ToastInterfaceTable, TheBaseHoldsIInspectablesSixSlots) {
  using Base = platform::windows::winrt_com::Inspectable;
  EXPECT_EQ(slot_of(&Base::query_interface), 0u);
  EXPECT_EQ(slot_of(&Base::get_trust_level), 5u);
  EXPECT_EQ(slot_of(&SlotAfter<Base>::after_last_slot), 6u);
}

TEST(ToastInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  const auto listed = interface_table::listed_interfaces("toast_interfaces.txt");
  const auto declared = declared_toast_interfaces();
  // The loop below walks the declared rows alone; this count is what notices a listed interface
  // with no declaration.
  EXPECT_EQ(listed.size(), declared.size());
  for (const DeclaredToastInterface& entry : declared) {
    SCOPED_TRACE(entry.name);
    const auto found = listed.find(entry.name);
    // Fatal, since found is read on the next lines and the end iterator must not be dereferenced.
    ASSERT_NE(found, listed.end()) << "not in the list";
    EXPECT_EQ(iid_text(entry.iid), found->second.iid);
    EXPECT_EQ(entry.slot_count, found->second.slot_count);
    // Catches a slot missing from the list and the table alike, which the map comparison would let
    // pass. The 6 is IInspectable's share.
    EXPECT_EQ(found->second.methods.size() + 6, found->second.slot_count)
        << "the list leaves a slot out";
    EXPECT_EQ(entry.methods, found->second.methods);
  }
}

}  // namespace
