#pragma once

#include <windows.h>
#include <oleauto.h>

// The UI Automation client interfaces the backend calls, declared here in
// their COM slot order. Only the slots up to the last one used are declared:
// the backend never implements these, it only calls through them, so a
// shorter table is enough. The two event-handler interfaces are the ones the
// backend does implement.
namespace platform::windows::uia_com {

// {FF48DBA4-60EF-4201-AA87-54103EEF594E}
inline constexpr GUID clsid_cuiautomation{
    0xFF48DBA4, 0x60EF, 0x4201, {0xAA, 0x87, 0x54, 0x10, 0x3E, 0xEF, 0x59, 0x4E}};
// {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}
inline constexpr GUID iid_automation{
    0x30CBE57D, 0xD9D0, 0x452A, {0xAB, 0x13, 0x7A, 0xC5, 0xAC, 0x48, 0x25, 0xEE}};
// {32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}
inline constexpr GUID iid_text_pattern{
    0x32EBA289, 0x3583, 0x42C9, {0x9C, 0x59, 0x3B, 0x6D, 0x9A, 0x1E, 0x9B, 0x6A}};
// {506A921A-FCC9-409F-B23B-37EB74106872}
inline constexpr GUID iid_text_pattern2{
    0x506A921A, 0xFCC9, 0x409F, {0xB2, 0x3B, 0x37, 0xEB, 0x74, 0x10, 0x68, 0x72}};
// {A94CD8B1-0844-4CD6-9D2D-640537AB39E9}
inline constexpr GUID iid_value_pattern{
    0xA94CD8B1, 0x0844, 0x4CD6, {0x9D, 0x2D, 0x64, 0x05, 0x37, 0xAB, 0x39, 0xE9}};
// {5ED5202E-B2AC-47A6-B638-4B0BF140D78E}
inline constexpr GUID iid_selection_pattern{
    0x5ED5202E, 0xB2AC, 0x47A6, {0xB6, 0x38, 0x4B, 0x0B, 0xF1, 0x40, 0xD7, 0x8E}};
// {828055AD-355B-4435-86D5-3B51C14A9B1B}
inline constexpr GUID iid_legacy_accessible_pattern{
    0x828055AD, 0x355B, 0x4435, {0x86, 0xD5, 0x3B, 0x51, 0xC1, 0x4A, 0x9B, 0x1B}};
// {146C3C17-F12E-4E22-8C27-F894B9B79C69}
inline constexpr GUID iid_event_handler{
    0x146C3C17, 0xF12E, 0x4E22, {0x8C, 0x27, 0xF8, 0x94, 0xB9, 0xB7, 0x9C, 0x69}};
// {C270F6B5-5C69-4290-9745-7A7F97169468}
inline constexpr GUID iid_focus_changed_event_handler{
    0xC270F6B5, 0x5C69, 0x4290, {0x97, 0x45, 0x7A, 0x7F, 0x97, 0x16, 0x94, 0x68}};
// {34723AFF-0C9D-49D0-9896-7AB52DF8CD8A}
inline constexpr GUID iid_automation2{
    0x34723AFF, 0x0C9D, 0x49D0, {0x98, 0x96, 0x7A, 0xB5, 0x2D, 0xF8, 0xCD, 0x8A}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID iid_unknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// UIA_CultureAttributeId.
inline constexpr int attribute_culture = 40004;

// UIA_AutomationIdPropertyId.
inline constexpr int property_automation_id = 30011;

// Pattern identifiers (UIA_*PatternId).
inline constexpr int pattern_value = 10002;
inline constexpr int pattern_selection = 10001;
inline constexpr int pattern_text = 10014;
inline constexpr int pattern_legacy_accessible = 10018;
inline constexpr int pattern_text2 = 10024;

// TreeScope_Subtree: the element and all its descendants.
inline constexpr int tree_scope_subtree = 0x7;

using Hwnd = void*;
struct Unknown;
struct Element;
struct CacheRequest;
struct Condition;

// IUnknown's three slots, declared as ours so nothing else of COM's C++
// layer is needed.
struct Unknown {
  virtual HRESULT __stdcall query_interface(const GUID& iid, void** out) = 0;
  virtual ULONG __stdcall add_ref() = 0;
  virtual ULONG __stdcall release() = 0;

 protected:
  ~Unknown() = default;
};

struct Condition : Unknown {
 protected:
  ~Condition() = default;
};

struct ElementArray : Unknown {
  virtual HRESULT __stdcall get_length(int* length) = 0;
  virtual HRESULT __stdcall get_element(int index, Element** element) = 0;

 protected:
  ~ElementArray() = default;
};

struct TextRange : Unknown {
  virtual HRESULT __stdcall clone(TextRange** copy) = 0;
  virtual HRESULT __stdcall compare(TextRange* range, BOOL* same) = 0;
  virtual HRESULT __stdcall compare_endpoints(int endpoint, TextRange* range, int other_endpoint,
                                              int* order) = 0;
  virtual HRESULT __stdcall expand_to_enclosing_unit(int unit) = 0;
  virtual HRESULT __stdcall find_attribute(int attribute, VARIANT value, BOOL backward,
                                           TextRange** found) = 0;
  virtual HRESULT __stdcall find_text(BSTR text, BOOL backward, BOOL ignore_case,
                                      TextRange** found) = 0;
  virtual HRESULT __stdcall get_attribute_value(int attribute, VARIANT* value) = 0;
  virtual HRESULT __stdcall get_bounding_rectangles(SAFEARRAY** rects) = 0;
  virtual HRESULT __stdcall get_enclosing_element(Element** element) = 0;
  virtual HRESULT __stdcall get_text(int max_length, BSTR* text) = 0;
  virtual HRESULT __stdcall move(int unit, int count, int* moved) = 0;
  virtual HRESULT __stdcall move_endpoint_by_unit(int endpoint, int unit, int count,
                                                  int* moved) = 0;
  virtual HRESULT __stdcall move_endpoint_by_range(int endpoint, TextRange* range,
                                                   int other_endpoint) = 0;
  virtual HRESULT __stdcall select() = 0;

 protected:
  ~TextRange() = default;
};

struct TextRangeArray : Unknown {
  virtual HRESULT __stdcall get_length(int* length) = 0;
  virtual HRESULT __stdcall get_element(int index, TextRange** range) = 0;

 protected:
  ~TextRangeArray() = default;
};

struct TextPattern : Unknown {
  virtual HRESULT __stdcall range_from_point(POINT point, TextRange** range) = 0;
  virtual HRESULT __stdcall range_from_child(Element* child, TextRange** range) = 0;
  virtual HRESULT __stdcall get_selection(TextRangeArray** ranges) = 0;
  virtual HRESULT __stdcall get_visible_ranges(TextRangeArray** ranges) = 0;
  virtual HRESULT __stdcall get_document_range(TextRange** range) = 0;
  virtual HRESULT __stdcall get_supported_text_selection(int* kinds) = 0;

 protected:
  ~TextPattern() = default;
};

struct TextPattern2 : TextPattern {
  virtual HRESULT __stdcall range_from_annotation(Element* annotation, TextRange** range) = 0;
  virtual HRESULT __stdcall get_caret_range(BOOL* is_active, TextRange** range) = 0;

 protected:
  ~TextPattern2() = default;
};

struct ValuePattern : Unknown {
  virtual HRESULT __stdcall set_value(BSTR value) = 0;
  virtual HRESULT __stdcall get_current_value(BSTR* value) = 0;

 protected:
  ~ValuePattern() = default;
};

struct SelectionPattern : Unknown {
  virtual HRESULT __stdcall get_current_selection(ElementArray** selected) = 0;

 protected:
  ~SelectionPattern() = default;
};

struct LegacyAccessiblePattern : Unknown {
  virtual HRESULT __stdcall select(long flags) = 0;
  virtual HRESULT __stdcall do_default_action() = 0;
  virtual HRESULT __stdcall set_value(const wchar_t* value) = 0;
  virtual HRESULT __stdcall get_current_child_id(int* id) = 0;
  virtual HRESULT __stdcall get_current_name(BSTR* name) = 0;
  virtual HRESULT __stdcall get_current_value(BSTR* value) = 0;
  virtual HRESULT __stdcall get_current_description(BSTR* description) = 0;
  virtual HRESULT __stdcall get_current_role(DWORD* role) = 0;
  virtual HRESULT __stdcall get_current_state(DWORD* state) = 0;

 protected:
  ~LegacyAccessiblePattern() = default;
};

struct Element : Unknown {
  virtual HRESULT __stdcall set_focus() = 0;
  virtual HRESULT __stdcall get_runtime_id(SAFEARRAY** id) = 0;
  virtual HRESULT __stdcall find_first(int scope, Condition* condition, Element** found) = 0;
  virtual HRESULT __stdcall find_all(int scope, Condition* condition, ElementArray** found) = 0;
  virtual HRESULT __stdcall find_first_build_cache(int scope, Condition* condition,
                                                   CacheRequest* request, Element** found) = 0;
  virtual HRESULT __stdcall find_all_build_cache(int scope, Condition* condition,
                                                 CacheRequest* request, ElementArray** found) = 0;
  virtual HRESULT __stdcall build_updated_cache(CacheRequest* request, Element** updated) = 0;
  virtual HRESULT __stdcall get_current_property_value(int property, VARIANT* value) = 0;
  virtual HRESULT __stdcall get_current_property_value_ex(int property, BOOL ignore_default,
                                                          VARIANT* value) = 0;
  virtual HRESULT __stdcall get_cached_property_value(int property, VARIANT* value) = 0;
  virtual HRESULT __stdcall get_cached_property_value_ex(int property, BOOL ignore_default,
                                                         VARIANT* value) = 0;
  virtual HRESULT __stdcall get_current_pattern_as(int pattern, const GUID& iid, void** out) = 0;
  virtual HRESULT __stdcall get_cached_pattern_as(int pattern, const GUID& iid, void** out) = 0;
  virtual HRESULT __stdcall get_current_pattern(int pattern, Unknown** out) = 0;
  virtual HRESULT __stdcall get_cached_pattern(int pattern, Unknown** out) = 0;
  virtual HRESULT __stdcall get_cached_parent(Element** parent) = 0;
  virtual HRESULT __stdcall get_cached_children(ElementArray** children) = 0;
  virtual HRESULT __stdcall get_current_process_id(int* id) = 0;
  virtual HRESULT __stdcall get_current_control_type(int* type) = 0;
  virtual HRESULT __stdcall get_current_localized_control_type(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_name(BSTR* name) = 0;
  virtual HRESULT __stdcall get_current_accelerator_key(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_access_key(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_has_keyboard_focus(BOOL* focused) = 0;
  virtual HRESULT __stdcall get_current_is_keyboard_focusable(BOOL* focusable) = 0;
  virtual HRESULT __stdcall get_current_is_enabled(BOOL* enabled) = 0;
  virtual HRESULT __stdcall get_current_automation_id(BSTR* id) = 0;
  virtual HRESULT __stdcall get_current_class_name(BSTR* name) = 0;
  virtual HRESULT __stdcall get_current_help_text(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_culture(int* culture) = 0;
  virtual HRESULT __stdcall get_current_is_control_element(BOOL* value) = 0;
  virtual HRESULT __stdcall get_current_is_content_element(BOOL* value) = 0;
  virtual HRESULT __stdcall get_current_is_password(BOOL* value) = 0;
  virtual HRESULT __stdcall get_current_native_window_handle(Hwnd* hwnd) = 0;
  virtual HRESULT __stdcall get_current_item_type(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_is_offscreen(BOOL* offscreen) = 0;
  virtual HRESULT __stdcall get_current_orientation(int* orientation) = 0;
  virtual HRESULT __stdcall get_current_framework_id(BSTR* id) = 0;
  virtual HRESULT __stdcall get_current_is_required_for_form(BOOL* value) = 0;
  virtual HRESULT __stdcall get_current_item_status(BSTR* text) = 0;
  virtual HRESULT __stdcall get_current_bounding_rectangle(RECT* rect) = 0;

 protected:
  ~Element() = default;
};

struct TreeWalker : Unknown {
  virtual HRESULT __stdcall get_parent_element(Element* element, Element** parent) = 0;
  virtual HRESULT __stdcall get_first_child_element(Element* element, Element** first) = 0;
  virtual HRESULT __stdcall get_last_child_element(Element* element, Element** last) = 0;
  virtual HRESULT __stdcall get_next_sibling_element(Element* element, Element** next) = 0;

 protected:
  ~TreeWalker() = default;
};

// The two callbacks the backend implements.
struct EventHandler : Unknown {
  virtual HRESULT __stdcall handle_automation_event(Element* sender, int event_id) = 0;

 protected:
  ~EventHandler() = default;
};

struct FocusChangedEventHandler : Unknown {
  virtual HRESULT __stdcall handle_focus_changed_event(Element* sender) = 0;

 protected:
  ~FocusChangedEventHandler() = default;
};

struct Automation : Unknown {
  virtual HRESULT __stdcall compare_elements(Element* first, Element* second, BOOL* same) = 0;
  virtual HRESULT __stdcall compare_runtime_ids(SAFEARRAY* first, SAFEARRAY* second,
                                                BOOL* same) = 0;
  virtual HRESULT __stdcall get_root_element(Element** root) = 0;
  virtual HRESULT __stdcall element_from_handle(Hwnd hwnd, Element** element) = 0;
  virtual HRESULT __stdcall element_from_point(POINT point, Element** element) = 0;
  virtual HRESULT __stdcall get_focused_element(Element** element) = 0;
  virtual HRESULT __stdcall get_root_element_build_cache(CacheRequest* request, Element** root) = 0;
  virtual HRESULT __stdcall element_from_handle_build_cache(Hwnd hwnd, CacheRequest* request,
                                                            Element** element) = 0;
  virtual HRESULT __stdcall element_from_point_build_cache(POINT point, CacheRequest* request,
                                                           Element** element) = 0;
  virtual HRESULT __stdcall get_focused_element_build_cache(CacheRequest* request,
                                                            Element** element) = 0;
  virtual HRESULT __stdcall create_tree_walker(Condition* condition, TreeWalker** walker) = 0;
  virtual HRESULT __stdcall get_control_view_walker(TreeWalker** walker) = 0;
  virtual HRESULT __stdcall get_content_view_walker(TreeWalker** walker) = 0;
  virtual HRESULT __stdcall get_raw_view_walker(TreeWalker** walker) = 0;
  virtual HRESULT __stdcall get_raw_view_condition(Condition** condition) = 0;
  virtual HRESULT __stdcall get_control_view_condition(Condition** condition) = 0;
  virtual HRESULT __stdcall get_content_view_condition(Condition** condition) = 0;
  virtual HRESULT __stdcall create_cache_request(CacheRequest** request) = 0;
  virtual HRESULT __stdcall create_true_condition(Condition** condition) = 0;
  virtual HRESULT __stdcall create_false_condition(Condition** condition) = 0;
  virtual HRESULT __stdcall create_property_condition(int property, VARIANT value,
                                                      Condition** condition) = 0;
  virtual HRESULT __stdcall create_property_condition_ex(int property, VARIANT value, int flags,
                                                         Condition** condition) = 0;
  virtual HRESULT __stdcall create_and_condition(Condition* first, Condition* second,
                                                 Condition** condition) = 0;
  virtual HRESULT __stdcall create_and_condition_from_array(SAFEARRAY* conditions,
                                                            Condition** condition) = 0;
  virtual HRESULT __stdcall create_and_condition_from_native_array(Condition** conditions,
                                                                   int count,
                                                                   Condition** condition) = 0;
  virtual HRESULT __stdcall create_or_condition(Condition* first, Condition* second,
                                                Condition** condition) = 0;
  virtual HRESULT __stdcall create_or_condition_from_array(SAFEARRAY* conditions,
                                                           Condition** condition) = 0;
  virtual HRESULT __stdcall create_or_condition_from_native_array(Condition** conditions, int count,
                                                                  Condition** condition) = 0;
  virtual HRESULT __stdcall create_not_condition(Condition* inner, Condition** condition) = 0;
  virtual HRESULT __stdcall add_automation_event_handler(int event_id, Element* element, int scope,
                                                         CacheRequest* request,
                                                         EventHandler* handler) = 0;
  virtual HRESULT __stdcall remove_automation_event_handler(int event_id, Element* element,
                                                            EventHandler* handler) = 0;
  virtual HRESULT __stdcall add_property_changed_event_handler_native_array(
      Element* element, int scope, CacheRequest* request, Unknown* handler, int* properties,
      int count) = 0;
  virtual HRESULT __stdcall add_property_changed_event_handler(Element* element, int scope,
                                                               CacheRequest* request,
                                                               Unknown* handler,
                                                               SAFEARRAY* properties) = 0;
  virtual HRESULT __stdcall remove_property_changed_event_handler(Element* element,
                                                                  Unknown* handler) = 0;
  virtual HRESULT __stdcall add_structure_changed_event_handler(Element* element, int scope,
                                                                CacheRequest* request,
                                                                Unknown* handler) = 0;
  virtual HRESULT __stdcall remove_structure_changed_event_handler(Element* element,
                                                                   Unknown* handler) = 0;
  virtual HRESULT __stdcall add_focus_changed_event_handler(CacheRequest* request,
                                                            FocusChangedEventHandler* handler) = 0;
  virtual HRESULT __stdcall remove_focus_changed_event_handler(
      FocusChangedEventHandler* handler) = 0;
  virtual HRESULT __stdcall remove_all_event_handlers() = 0;
  virtual HRESULT __stdcall int_native_array_to_safe_array(int* values, int count,
                                                           SAFEARRAY** out) = 0;
  virtual HRESULT __stdcall int_safe_array_to_native_array(SAFEARRAY* values, int** out,
                                                           int* count) = 0;
  virtual HRESULT __stdcall rect_to_variant(RECT rect, VARIANT* out) = 0;
  virtual HRESULT __stdcall variant_to_rect(VARIANT value, RECT* out) = 0;
  virtual HRESULT __stdcall safe_array_to_rect_native_array(SAFEARRAY* values, RECT** out,
                                                            int* count) = 0;
  virtual HRESULT __stdcall create_proxy_factory_entry(Unknown* factory, Unknown** entry) = 0;
  virtual HRESULT __stdcall get_proxy_factory_mapping(Unknown** mapping) = 0;
  virtual HRESULT __stdcall get_property_programmatic_name(int property, BSTR* name) = 0;
  virtual HRESULT __stdcall get_pattern_programmatic_name(int pattern, BSTR* name) = 0;
  virtual HRESULT __stdcall poll_for_potential_supported_patterns(Element* element, SAFEARRAY** ids,
                                                                  SAFEARRAY** names) = 0;
  virtual HRESULT __stdcall poll_for_potential_supported_properties(Element* element,
                                                                    SAFEARRAY** ids,
                                                                    SAFEARRAY** names) = 0;
  virtual HRESULT __stdcall check_not_supported(VARIANT value, BOOL* not_supported) = 0;
  virtual HRESULT __stdcall get_reserved_not_supported_value(Unknown** value) = 0;
  virtual HRESULT __stdcall get_reserved_mixed_attribute_value(Unknown** value) = 0;
  virtual HRESULT __stdcall element_from_iaccessible(Unknown* accessible, int child_id,
                                                     Element** element) = 0;
  virtual HRESULT __stdcall element_from_iaccessible_build_cache(Unknown* accessible, int child_id,
                                                                 CacheRequest* request,
                                                                 Element** element) = 0;

 protected:
  ~Automation() = default;
};

// IUIAutomation2 (Windows 8): IUIAutomation's 55 methods, then these.
struct Automation2 : Automation {
  virtual HRESULT __stdcall get_auto_set_focus(BOOL* value) = 0;
  virtual HRESULT __stdcall put_auto_set_focus(BOOL value) = 0;
  virtual HRESULT __stdcall get_connection_timeout(DWORD* timeout_ms) = 0;
  virtual HRESULT __stdcall put_connection_timeout(DWORD timeout_ms) = 0;
  virtual HRESULT __stdcall get_transaction_timeout(DWORD* timeout_ms) = 0;
  virtual HRESULT __stdcall put_transaction_timeout(DWORD timeout_ms) = 0;

 protected:
  ~Automation2() = default;
};

}  // namespace platform::windows::uia_com
