// The declared UI Automation interfaces against the checked-in list of their
// ids and vtable slots (uia_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/windows/uia_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

using namespace platform::windows::uia_com;

using interface_table::iid_text;
using interface_table::slot_of;
using interface_table::SlotAfter;

// Checks that the declared UI Automation interfaces have the same ids, slot counts and method
// order as a text list. declared_uia_interfaces builds one row per interface: VQ_UIA_SLOT pairs a
// method's real slot with its published name, and declared adds the id and the slot count. The
// test then loads the list, finds each row by interface name and compares field by field. No UI
// Automation object is created, so a difference points at a declaration, a row or the list, not at
// the running system.
struct DeclaredUiaInterface {
  // The published interface name, not the C++ type's: TextPattern is entered as
  // IUIAutomationTextPattern. It is the key for the lookup in the list, so one wrong letter ends
  // the test with "not in the list" even if the id and the slots agree.
  std::string name;
  // Held as text and not as a GUID so that interfaces entered without an id fit the same field.
  // The dash has to stand in the list too, because the two strings are compared as they are. Six
  // rows carry it, among them Element and TextRange; giving one of them an id means changing its
  // row and its entry in the list together.
  std::string iid;  // "-": never asked for
  // Counts the whole vtable, the three IUnknown slots included, so it is three more than the size
  // of methods when the row is complete. Condition has no methods in its row and is expected to
  // give 3; TextRange has fourteen, in slots 3 to 16, and gives 17.
  std::size_t slot_count;
  // Keyed by slot so that comparing two maps compares order as well as names: with
  // TextRangeArray's two methods swapped in the header, the map would read GetElement at 3 and
  // get_Length at 4 and no longer equal the list. Slots 0 to 2 are IUnknown's QueryInterface,
  // AddRef and Release and have no entry.
  std::map<std::size_t, std::string> methods;  // every slot from 3
};

// Interface cannot be deduced from the arguments, so each row names its type here and again in its
// VQ_UIA_SLOT entries. The two have to agree: the slot count comes from the template argument and
// the method slots from the macro's owner, so a row mixing TextPattern with TextPattern2 would
// join the count of one to the slots of the other.
template <class Interface>
DeclaredUiaInterface declared(std::string name, std::optional<GUID> iid,
                              std::vector<std::pair<std::size_t, std::string>> methods) {
  // The optional is tested before it is dereferenced, so a row without an id does not reach
  // iid_text. The slot count is not the size of methods but the position right after the
  // interface's last virtual function. This keeps the two independent: a method declared in the
  // header but left out of the row raises the count and not the map. A map keeps one entry per
  // key, so two methods giving the same slot would shrink it.
  return {std::move(name), iid ? iid_text(*iid) : "-",
          slot_of(&SlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

// A declared method and the name the reference gives it.
#define VQ_UIA_SLOT(owner, method, published) \
  std::pair<std::size_t, std::string> {       \
    slot_of(&owner::method), published        \
  }

// The rows stand in no order the test relies on, since each is looked up by name. The same holds
// inside a row: the methods go into a map keyed by the slot the compiler gave them, so the order
// they are typed in has no effect and the header's order decides. Adding a method to a declaration
// takes three changes that belong together: the header, a VQ_UIA_SLOT here and the list.
std::vector<DeclaredUiaInterface> declared_uia_interfaces() {
  // Some rows cover just the front of a published interface: ValuePattern stops after
  // get_CurrentValue, with slots 3 and 4 and a count of 5. That works in COM because a call goes
  // by slot index, so later methods can be left undeclared but none in between can be skipped.
  // Automation has 55 methods in slots 3 to 57 and a count of 58. Automation2 repeats them at the
  // same slots and adds six of its own, 58 to 63, for a count of 64; TextPattern2 likewise adds
  // slots 9 and 10 to TextPattern's six.
  return {
      declared<Condition>("IUIAutomationCondition", std::nullopt, {}),
      declared<ElementArray>("IUIAutomationElementArray", std::nullopt,
                             {VQ_UIA_SLOT(ElementArray, get_length, "get_Length"),
                              VQ_UIA_SLOT(ElementArray, get_element, "GetElement")}),
      declared<TextRange>(
          "IUIAutomationTextRange", std::nullopt,
          {VQ_UIA_SLOT(TextRange, clone, "Clone"), VQ_UIA_SLOT(TextRange, compare, "Compare"),
           VQ_UIA_SLOT(TextRange, compare_endpoints, "CompareEndpoints"),
           VQ_UIA_SLOT(TextRange, expand_to_enclosing_unit, "ExpandToEnclosingUnit"),
           VQ_UIA_SLOT(TextRange, find_attribute, "FindAttribute"),
           VQ_UIA_SLOT(TextRange, find_text, "FindText"),
           VQ_UIA_SLOT(TextRange, get_attribute_value, "GetAttributeValue"),
           VQ_UIA_SLOT(TextRange, get_bounding_rectangles, "GetBoundingRectangles"),
           VQ_UIA_SLOT(TextRange, get_enclosing_element, "GetEnclosingElement"),
           VQ_UIA_SLOT(TextRange, get_text, "GetText"), VQ_UIA_SLOT(TextRange, move, "Move"),
           VQ_UIA_SLOT(TextRange, move_endpoint_by_unit, "MoveEndpointByUnit"),
           VQ_UIA_SLOT(TextRange, move_endpoint_by_range, "MoveEndpointByRange"),
           VQ_UIA_SLOT(TextRange, select, "Select")}),
      declared<TextRangeArray>("IUIAutomationTextRangeArray", std::nullopt,
                               {VQ_UIA_SLOT(TextRangeArray, get_length, "get_Length"),
                                VQ_UIA_SLOT(TextRangeArray, get_element, "GetElement")}),
      declared<TextPattern>(
          "IUIAutomationTextPattern", iid_text_pattern,
          {VQ_UIA_SLOT(TextPattern, range_from_point, "RangeFromPoint"),
           VQ_UIA_SLOT(TextPattern, range_from_child, "RangeFromChild"),
           VQ_UIA_SLOT(TextPattern, get_selection, "GetSelection"),
           VQ_UIA_SLOT(TextPattern, get_visible_ranges, "GetVisibleRanges"),
           VQ_UIA_SLOT(TextPattern, get_document_range, "get_DocumentRange"),
           VQ_UIA_SLOT(TextPattern, get_supported_text_selection, "get_SupportedTextSelection")}),
      declared<TextPattern2>(
          "IUIAutomationTextPattern2", iid_text_pattern2,
          {VQ_UIA_SLOT(TextPattern2, range_from_point, "RangeFromPoint"),
           VQ_UIA_SLOT(TextPattern2, range_from_child, "RangeFromChild"),
           VQ_UIA_SLOT(TextPattern2, get_selection, "GetSelection"),
           VQ_UIA_SLOT(TextPattern2, get_visible_ranges, "GetVisibleRanges"),
           VQ_UIA_SLOT(TextPattern2, get_document_range, "get_DocumentRange"),
           VQ_UIA_SLOT(TextPattern2, get_supported_text_selection, "get_SupportedTextSelection"),
           VQ_UIA_SLOT(TextPattern2, range_from_annotation, "RangeFromAnnotation"),
           VQ_UIA_SLOT(TextPattern2, get_caret_range, "GetCaretRange")}),
      declared<ValuePattern>("IUIAutomationValuePattern", iid_value_pattern,
                             {VQ_UIA_SLOT(ValuePattern, set_value, "SetValue"),
                              VQ_UIA_SLOT(ValuePattern, get_current_value, "get_CurrentValue")}),
      declared<SelectionPattern>(
          "IUIAutomationSelectionPattern", iid_selection_pattern,
          {VQ_UIA_SLOT(SelectionPattern, get_current_selection, "GetCurrentSelection")}),
      declared<LegacyAccessiblePattern>(
          "IUIAutomationLegacyIAccessiblePattern", iid_legacy_accessible_pattern,
          {VQ_UIA_SLOT(LegacyAccessiblePattern, select, "Select"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, do_default_action, "DoDefaultAction"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, set_value, "SetValue"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_child_id, "get_CurrentChildId"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_name, "get_CurrentName"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_value, "get_CurrentValue"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_description, "get_CurrentDescription"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_role, "get_CurrentRole"),
           VQ_UIA_SLOT(LegacyAccessiblePattern, get_current_state, "get_CurrentState")}),
      declared<Element>(
          "IUIAutomationElement", std::nullopt,
          {VQ_UIA_SLOT(Element, set_focus, "SetFocus"),
           VQ_UIA_SLOT(Element, get_runtime_id, "GetRuntimeId"),
           VQ_UIA_SLOT(Element, find_first, "FindFirst"),
           VQ_UIA_SLOT(Element, find_all, "FindAll"),
           VQ_UIA_SLOT(Element, find_first_build_cache, "FindFirstBuildCache"),
           VQ_UIA_SLOT(Element, find_all_build_cache, "FindAllBuildCache"),
           VQ_UIA_SLOT(Element, build_updated_cache, "BuildUpdatedCache"),
           VQ_UIA_SLOT(Element, get_current_property_value, "GetCurrentPropertyValue"),
           VQ_UIA_SLOT(Element, get_current_property_value_ex, "GetCurrentPropertyValueEx"),
           VQ_UIA_SLOT(Element, get_cached_property_value, "GetCachedPropertyValue"),
           VQ_UIA_SLOT(Element, get_cached_property_value_ex, "GetCachedPropertyValueEx"),
           VQ_UIA_SLOT(Element, get_current_pattern_as, "GetCurrentPatternAs"),
           VQ_UIA_SLOT(Element, get_cached_pattern_as, "GetCachedPatternAs"),
           VQ_UIA_SLOT(Element, get_current_pattern, "GetCurrentPattern"),
           VQ_UIA_SLOT(Element, get_cached_pattern, "GetCachedPattern"),
           VQ_UIA_SLOT(Element, get_cached_parent, "GetCachedParent"),
           VQ_UIA_SLOT(Element, get_cached_children, "GetCachedChildren"),
           VQ_UIA_SLOT(Element, get_current_process_id, "get_CurrentProcessId"),
           VQ_UIA_SLOT(Element, get_current_control_type, "get_CurrentControlType"),
           VQ_UIA_SLOT(Element, get_current_localized_control_type,
                       "get_CurrentLocalizedControlType"),
           VQ_UIA_SLOT(Element, get_current_name, "get_CurrentName"),
           VQ_UIA_SLOT(Element, get_current_accelerator_key, "get_CurrentAcceleratorKey"),
           VQ_UIA_SLOT(Element, get_current_access_key, "get_CurrentAccessKey"),
           VQ_UIA_SLOT(Element, get_current_has_keyboard_focus, "get_CurrentHasKeyboardFocus"),
           VQ_UIA_SLOT(Element, get_current_is_keyboard_focusable,
                       "get_CurrentIsKeyboardFocusable"),
           VQ_UIA_SLOT(Element, get_current_is_enabled, "get_CurrentIsEnabled"),
           VQ_UIA_SLOT(Element, get_current_automation_id, "get_CurrentAutomationId"),
           VQ_UIA_SLOT(Element, get_current_class_name, "get_CurrentClassName"),
           VQ_UIA_SLOT(Element, get_current_help_text, "get_CurrentHelpText"),
           VQ_UIA_SLOT(Element, get_current_culture, "get_CurrentCulture"),
           VQ_UIA_SLOT(Element, get_current_is_control_element, "get_CurrentIsControlElement"),
           VQ_UIA_SLOT(Element, get_current_is_content_element, "get_CurrentIsContentElement"),
           VQ_UIA_SLOT(Element, get_current_is_password, "get_CurrentIsPassword"),
           VQ_UIA_SLOT(Element, get_current_native_window_handle, "get_CurrentNativeWindowHandle"),
           VQ_UIA_SLOT(Element, get_current_item_type, "get_CurrentItemType"),
           VQ_UIA_SLOT(Element, get_current_is_offscreen, "get_CurrentIsOffscreen"),
           VQ_UIA_SLOT(Element, get_current_orientation, "get_CurrentOrientation"),
           VQ_UIA_SLOT(Element, get_current_framework_id, "get_CurrentFrameworkId"),
           VQ_UIA_SLOT(Element, get_current_is_required_for_form, "get_CurrentIsRequiredForForm"),
           VQ_UIA_SLOT(Element, get_current_item_status, "get_CurrentItemStatus"),
           VQ_UIA_SLOT(Element, get_current_bounding_rectangle, "get_CurrentBoundingRectangle")}),
      declared<TreeWalker>(
          "IUIAutomationTreeWalker", std::nullopt,
          {VQ_UIA_SLOT(TreeWalker, get_parent_element, "GetParentElement"),
           VQ_UIA_SLOT(TreeWalker, get_first_child_element, "GetFirstChildElement"),
           VQ_UIA_SLOT(TreeWalker, get_last_child_element, "GetLastChildElement"),
           VQ_UIA_SLOT(TreeWalker, get_next_sibling_element, "GetNextSiblingElement")}),
      declared<EventHandler>(
          "IUIAutomationEventHandler", iid_event_handler,
          {VQ_UIA_SLOT(EventHandler, handle_automation_event, "HandleAutomationEvent")}),
      declared<FocusChangedEventHandler>(
          "IUIAutomationFocusChangedEventHandler", iid_focus_changed_event_handler,
          {VQ_UIA_SLOT(FocusChangedEventHandler, handle_focus_changed_event,
                       "HandleFocusChangedEvent")}),
      declared<Automation>(
          "IUIAutomation", iid_automation,
          {VQ_UIA_SLOT(Automation, compare_elements, "CompareElements"),
           VQ_UIA_SLOT(Automation, compare_runtime_ids, "CompareRuntimeIds"),
           VQ_UIA_SLOT(Automation, get_root_element, "GetRootElement"),
           VQ_UIA_SLOT(Automation, element_from_handle, "ElementFromHandle"),
           VQ_UIA_SLOT(Automation, element_from_point, "ElementFromPoint"),
           VQ_UIA_SLOT(Automation, get_focused_element, "GetFocusedElement"),
           VQ_UIA_SLOT(Automation, get_root_element_build_cache, "GetRootElementBuildCache"),
           VQ_UIA_SLOT(Automation, element_from_handle_build_cache, "ElementFromHandleBuildCache"),
           VQ_UIA_SLOT(Automation, element_from_point_build_cache, "ElementFromPointBuildCache"),
           VQ_UIA_SLOT(Automation, get_focused_element_build_cache, "GetFocusedElementBuildCache"),
           VQ_UIA_SLOT(Automation, create_tree_walker, "CreateTreeWalker"),
           VQ_UIA_SLOT(Automation, get_control_view_walker, "get_ControlViewWalker"),
           VQ_UIA_SLOT(Automation, get_content_view_walker, "get_ContentViewWalker"),
           VQ_UIA_SLOT(Automation, get_raw_view_walker, "get_RawViewWalker"),
           VQ_UIA_SLOT(Automation, get_raw_view_condition, "get_RawViewCondition"),
           VQ_UIA_SLOT(Automation, get_control_view_condition, "get_ControlViewCondition"),
           VQ_UIA_SLOT(Automation, get_content_view_condition, "get_ContentViewCondition"),
           VQ_UIA_SLOT(Automation, create_cache_request, "CreateCacheRequest"),
           VQ_UIA_SLOT(Automation, create_true_condition, "CreateTrueCondition"),
           VQ_UIA_SLOT(Automation, create_false_condition, "CreateFalseCondition"),
           VQ_UIA_SLOT(Automation, create_property_condition, "CreatePropertyCondition"),
           VQ_UIA_SLOT(Automation, create_property_condition_ex, "CreatePropertyConditionEx"),
           VQ_UIA_SLOT(Automation, create_and_condition, "CreateAndCondition"),
           VQ_UIA_SLOT(Automation, create_and_condition_from_array, "CreateAndConditionFromArray"),
           VQ_UIA_SLOT(Automation, create_and_condition_from_native_array,
                       "CreateAndConditionFromNativeArray"),
           VQ_UIA_SLOT(Automation, create_or_condition, "CreateOrCondition"),
           VQ_UIA_SLOT(Automation, create_or_condition_from_array, "CreateOrConditionFromArray"),
           VQ_UIA_SLOT(Automation, create_or_condition_from_native_array,
                       "CreateOrConditionFromNativeArray"),
           VQ_UIA_SLOT(Automation, create_not_condition, "CreateNotCondition"),
           VQ_UIA_SLOT(Automation, add_automation_event_handler, "AddAutomationEventHandler"),
           VQ_UIA_SLOT(Automation, remove_automation_event_handler, "RemoveAutomationEventHandler"),
           VQ_UIA_SLOT(Automation, add_property_changed_event_handler_native_array,
                       "AddPropertyChangedEventHandlerNativeArray"),
           VQ_UIA_SLOT(Automation, add_property_changed_event_handler,
                       "AddPropertyChangedEventHandler"),
           VQ_UIA_SLOT(Automation, remove_property_changed_event_handler,
                       "RemovePropertyChangedEventHandler"),
           VQ_UIA_SLOT(Automation, add_structure_changed_event_handler,
                       "AddStructureChangedEventHandler"),
           VQ_UIA_SLOT(Automation, remove_structure_changed_event_handler,
                       "RemoveStructureChangedEventHandler"),
           VQ_UIA_SLOT(Automation, add_focus_changed_event_handler, "AddFocusChangedEventHandler"),
           VQ_UIA_SLOT(Automation, remove_focus_changed_event_handler,
                       "RemoveFocusChangedEventHandler"),
           VQ_UIA_SLOT(Automation, remove_all_event_handlers, "RemoveAllEventHandlers"),
           VQ_UIA_SLOT(Automation, int_native_array_to_safe_array, "IntNativeArrayToSafeArray"),
           VQ_UIA_SLOT(Automation, int_safe_array_to_native_array, "IntSafeArrayToNativeArray"),
           VQ_UIA_SLOT(Automation, rect_to_variant, "RectToVariant"),
           VQ_UIA_SLOT(Automation, variant_to_rect, "VariantToRect"),
           VQ_UIA_SLOT(Automation, safe_array_to_rect_native_array, "SafeArrayToRectNativeArray"),
           VQ_UIA_SLOT(Automation, create_proxy_factory_entry, "CreateProxyFactoryEntry"),
           VQ_UIA_SLOT(Automation, get_proxy_factory_mapping, "get_ProxyFactoryMapping"),
           VQ_UIA_SLOT(Automation, get_property_programmatic_name, "GetPropertyProgrammaticName"),
           VQ_UIA_SLOT(Automation, get_pattern_programmatic_name, "GetPatternProgrammaticName"),
           VQ_UIA_SLOT(Automation, poll_for_potential_supported_patterns,
                       "PollForPotentialSupportedPatterns"),
           VQ_UIA_SLOT(Automation, poll_for_potential_supported_properties,
                       "PollForPotentialSupportedProperties"),
           VQ_UIA_SLOT(Automation, check_not_supported, "CheckNotSupported"),
           VQ_UIA_SLOT(Automation, get_reserved_not_supported_value,
                       "get_ReservedNotSupportedValue"),
           VQ_UIA_SLOT(Automation, get_reserved_mixed_attribute_value,
                       "get_ReservedMixedAttributeValue"),
           VQ_UIA_SLOT(Automation, element_from_iaccessible, "ElementFromIAccessible"),
           VQ_UIA_SLOT(Automation, element_from_iaccessible_build_cache,
                       "ElementFromIAccessibleBuildCache")}),
      declared<Automation2>(
          "IUIAutomation2", iid_automation2,
          {VQ_UIA_SLOT(Automation2, compare_elements, "CompareElements"),
           VQ_UIA_SLOT(Automation2, compare_runtime_ids, "CompareRuntimeIds"),
           VQ_UIA_SLOT(Automation2, get_root_element, "GetRootElement"),
           VQ_UIA_SLOT(Automation2, element_from_handle, "ElementFromHandle"),
           VQ_UIA_SLOT(Automation2, element_from_point, "ElementFromPoint"),
           VQ_UIA_SLOT(Automation2, get_focused_element, "GetFocusedElement"),
           VQ_UIA_SLOT(Automation2, get_root_element_build_cache, "GetRootElementBuildCache"),
           VQ_UIA_SLOT(Automation2, element_from_handle_build_cache, "ElementFromHandleBuildCache"),
           VQ_UIA_SLOT(Automation2, element_from_point_build_cache, "ElementFromPointBuildCache"),
           VQ_UIA_SLOT(Automation2, get_focused_element_build_cache, "GetFocusedElementBuildCache"),
           VQ_UIA_SLOT(Automation2, create_tree_walker, "CreateTreeWalker"),
           VQ_UIA_SLOT(Automation2, get_control_view_walker, "get_ControlViewWalker"),
           VQ_UIA_SLOT(Automation2, get_content_view_walker, "get_ContentViewWalker"),
           VQ_UIA_SLOT(Automation2, get_raw_view_walker, "get_RawViewWalker"),
           VQ_UIA_SLOT(Automation2, get_raw_view_condition, "get_RawViewCondition"),
           VQ_UIA_SLOT(Automation2, get_control_view_condition, "get_ControlViewCondition"),
           VQ_UIA_SLOT(Automation2, get_content_view_condition, "get_ContentViewCondition"),
           VQ_UIA_SLOT(Automation2, create_cache_request, "CreateCacheRequest"),
           VQ_UIA_SLOT(Automation2, create_true_condition, "CreateTrueCondition"),
           VQ_UIA_SLOT(Automation2, create_false_condition, "CreateFalseCondition"),
           VQ_UIA_SLOT(Automation2, create_property_condition, "CreatePropertyCondition"),
           VQ_UIA_SLOT(Automation2, create_property_condition_ex, "CreatePropertyConditionEx"),
           VQ_UIA_SLOT(Automation2, create_and_condition, "CreateAndCondition"),
           VQ_UIA_SLOT(Automation2, create_and_condition_from_array, "CreateAndConditionFromArray"),
           VQ_UIA_SLOT(Automation2, create_and_condition_from_native_array,
                       "CreateAndConditionFromNativeArray"),
           VQ_UIA_SLOT(Automation2, create_or_condition, "CreateOrCondition"),
           VQ_UIA_SLOT(Automation2, create_or_condition_from_array, "CreateOrConditionFromArray"),
           VQ_UIA_SLOT(Automation2, create_or_condition_from_native_array,
                       "CreateOrConditionFromNativeArray"),
           VQ_UIA_SLOT(Automation2, create_not_condition, "CreateNotCondition"),
           VQ_UIA_SLOT(Automation2, add_automation_event_handler, "AddAutomationEventHandler"),
           VQ_UIA_SLOT(Automation2, remove_automation_event_handler,
                       "RemoveAutomationEventHandler"),
           VQ_UIA_SLOT(Automation2, add_property_changed_event_handler_native_array,
                       "AddPropertyChangedEventHandlerNativeArray"),
           VQ_UIA_SLOT(Automation2, add_property_changed_event_handler,
                       "AddPropertyChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, remove_property_changed_event_handler,
                       "RemovePropertyChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, add_structure_changed_event_handler,
                       "AddStructureChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, remove_structure_changed_event_handler,
                       "RemoveStructureChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, add_focus_changed_event_handler, "AddFocusChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, remove_focus_changed_event_handler,
                       "RemoveFocusChangedEventHandler"),
           VQ_UIA_SLOT(Automation2, remove_all_event_handlers, "RemoveAllEventHandlers"),
           VQ_UIA_SLOT(Automation2, int_native_array_to_safe_array, "IntNativeArrayToSafeArray"),
           VQ_UIA_SLOT(Automation2, int_safe_array_to_native_array, "IntSafeArrayToNativeArray"),
           VQ_UIA_SLOT(Automation2, rect_to_variant, "RectToVariant"),
           VQ_UIA_SLOT(Automation2, variant_to_rect, "VariantToRect"),
           VQ_UIA_SLOT(Automation2, safe_array_to_rect_native_array, "SafeArrayToRectNativeArray"),
           VQ_UIA_SLOT(Automation2, create_proxy_factory_entry, "CreateProxyFactoryEntry"),
           VQ_UIA_SLOT(Automation2, get_proxy_factory_mapping, "get_ProxyFactoryMapping"),
           VQ_UIA_SLOT(Automation2, get_property_programmatic_name, "GetPropertyProgrammaticName"),
           VQ_UIA_SLOT(Automation2, get_pattern_programmatic_name, "GetPatternProgrammaticName"),
           VQ_UIA_SLOT(Automation2, poll_for_potential_supported_patterns,
                       "PollForPotentialSupportedPatterns"),
           VQ_UIA_SLOT(Automation2, poll_for_potential_supported_properties,
                       "PollForPotentialSupportedProperties"),
           VQ_UIA_SLOT(Automation2, check_not_supported, "CheckNotSupported"),
           VQ_UIA_SLOT(Automation2, get_reserved_not_supported_value,
                       "get_ReservedNotSupportedValue"),
           VQ_UIA_SLOT(Automation2, get_reserved_mixed_attribute_value,
                       "get_ReservedMixedAttributeValue"),
           VQ_UIA_SLOT(Automation2, element_from_iaccessible, "ElementFromIAccessible"),
           VQ_UIA_SLOT(Automation2, element_from_iaccessible_build_cache,
                       "ElementFromIAccessibleBuildCache"),
           VQ_UIA_SLOT(Automation2, get_auto_set_focus, "get_AutoSetFocus"),
           VQ_UIA_SLOT(Automation2, put_auto_set_focus, "put_AutoSetFocus"),
           VQ_UIA_SLOT(Automation2, get_connection_timeout, "get_ConnectionTimeout"),
           VQ_UIA_SLOT(Automation2, put_connection_timeout, "put_ConnectionTimeout"),
           VQ_UIA_SLOT(Automation2, get_transaction_timeout, "get_TransactionTimeout"),
           VQ_UIA_SLOT(Automation2, put_transaction_timeout, "put_TransactionTimeout")}),
  };
}

// Id, slot count, completeness of the list and method map are separate EXPECT checks, so one run
// can report several differences for an interface and still go on to the next. The one fatal check
// is for an interface absent from the list. Methods are compared by position and name; their
// parameters and return types are not in the rows, so a change to those moves no slot and has to
// be checked against the platform's own declaration.
TEST(UiaInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  // Loaded once, before the loop, and keyed by interface name, with id, slot count and methods
  // under each. It has to stay the independent side of the comparison: were it generated from the
  // header, a mistake there would appear on both sides and pass.
  const auto listed = interface_table::listed_interfaces("uia_interfaces.txt");
  // From here on the name declared means this vector and hides the function template above.
  const auto declared = declared_uia_interfaces();
  // Fifteen rows are declared, so the list has to hold fifteen interfaces. The loop walks the rows
  // alone and would not touch a sixteenth entry in the list; this line is what reports it. A row
  // entered twice under one name shows here too, as both copies would find the same entry and
  // could pass the checks in the loop.
  EXPECT_EQ(listed.size(), declared.size());
  for (const DeclaredUiaInterface& entry : declared) {
    // The checks in the loop are the same for every row, and a failing one would show little more
    // than two values. The trace adds the interface name to each failure message and ends with the
    // iteration, so it does not stick to the next row.
    SCOPED_TRACE(entry.name);
    const auto found = listed.find(entry.name);
    // Has to be fatal and come first: the lines after it read found->second, and the end iterator
    // cannot be dereferenced. ASSERT_NE returns from the test body, so the rows after a missing
    // one are not checked in that run and may hold further differences.
    ASSERT_NE(found, listed.end()) << "not in the list";
    // Compares text with text, so the list has to use the form iid_text produces, letter case and
    // punctuation included.
    EXPECT_EQ(entry.iid, found->second.iid);
    // Notices a method added to the declaration even where the map does not: if EventHandler
    // gained a second virtual function with no VQ_UIA_SLOT, its map would still hold slot 3 alone,
    // but the count would go from 4 to 5.
    EXPECT_EQ(entry.slot_count, found->second.slot_count);
    // Checks the list against itself; the 3 is IUnknown's share of the vtable. Suppose GetElement
    // were forgotten both in the ElementArray row and in the list: the maps would be equal at one
    // entry each, but the count is 5 and 1 + 3 gives 4, so this line fails.
    EXPECT_EQ(found->second.methods.size() + 3, found->second.slot_count)
        << "the list leaves a slot out";
    // Sees two methods change places, which leaves the slot count as it was. With set_value and
    // get_current_value swapped in ValuePattern's declaration, the row would read get_CurrentValue
    // at 3 and SetValue at 4, and code asking for the value would in fact call the setter, since
    // COM goes by the slot and not by the name.
    EXPECT_EQ(entry.methods, found->second.methods);
  }
}

#undef VQ_UIA_SLOT

}  // namespace
