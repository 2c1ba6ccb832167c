#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop_types.h"

// UI Automation as a client sees it (IUIAutomation and its elements, text
// ranges and patterns), at the level the product reads it: the focused
// element, the element under a point, properties, and the Value, Text,
// TextPattern2, Selection and LegacyIAccessible patterns. Calls answer the
// HRESULT of the COM call; a pattern an element does not support answers an
// empty pointer. Calls may block for as long as the provider takes; callers
// that must not wait run them on a worker. Windows: UIAutomationCore; the
// stand-in: the desktop model's accessibility trees.
namespace platform {

namespace uia_control_type {
inline constexpr std::int32_t button = 50000;
inline constexpr std::int32_t edit = 50004;
inline constexpr std::int32_t image = 50006;
inline constexpr std::int32_t list = 50008;
inline constexpr std::int32_t list_item = 50007;
inline constexpr std::int32_t text = 50020;
inline constexpr std::int32_t document = 50030;
inline constexpr std::int32_t window = 50032;
inline constexpr std::int32_t pane = 50033;
}  // namespace uia_control_type

namespace uia_event {
inline constexpr std::int32_t focus_changed = 20005;
inline constexpr std::int32_t text_selection_changed = 20014;
}  // namespace uia_event

namespace uia_hresult {
inline constexpr HResult element_not_available = static_cast<HResult>(0x80040201u);
inline constexpr HResult element_not_enabled = static_cast<HResult>(0x80040200u);
inline constexpr HResult no_clickable_point = static_cast<HResult>(0x80040202u);
inline constexpr HResult timeout = static_cast<HResult>(0x80131505u);
inline constexpr HResult rpc_e_changed_mode = static_cast<HResult>(0x80010106u);
inline constexpr HResult co_e_notinitialized = static_cast<HResult>(0x800401F0u);
}  // namespace uia_hresult

// CoInitializeEx concurrency models.
namespace coinit {
inline constexpr std::uint32_t multithreaded = 0x0;
inline constexpr std::uint32_t apartmentthreaded = 0x2;
}  // namespace coinit

enum class UiaTextUnit : std::int32_t {
  character = 0,
  format = 1,
  word = 2,
  line = 3,
  paragraph = 4,
  page = 5,
  document = 6
};
enum class UiaTextEndpoint : std::int32_t { start = 0, end = 1 };

class UiaElement;

// UIA_CultureAttributeId's value: an LCID (VT_I4), the mixed-attribute
// marker (the range holds several), the not-supported marker, or a value of
// another type.
struct UiaCultureValue {
  enum class Kind { lcid, mixed, not_supported, other };
  Kind kind = Kind::not_supported;
  std::int32_t lcid = 0;
};

class UiaTextRange {
 public:
  virtual ~UiaTextRange() = default;
  // GetText: at most max_length UTF-16 units (-1: all), as UTF-8.
  virtual HResultResult<std::string> get_text(std::int32_t max_length) = 0;
  // One rectangle per line the range covers, screen pixels.
  virtual HResultResult<std::vector<Rect>> get_bounding_rectangles() = 0;
  // The same as the provider gave the numbers: four per rectangle (left,
  // top, width, height), unchecked; a null array reads as none.
  virtual HResultResult<std::vector<double>> get_bounding_rectangle_values() = 0;
  virtual HResultResult<void> expand_to_enclosing_unit(UiaTextUnit unit) = 0;
  // The count actually moved (may be less than asked).
  virtual HResultResult<std::int32_t> move_endpoint_by_unit(UiaTextEndpoint endpoint,
                                                            UiaTextUnit unit,
                                                            std::int32_t count) = 0;
  virtual HResultResult<std::int32_t> compare_endpoints(UiaTextEndpoint endpoint,
                                                        UiaTextRange& other,
                                                        UiaTextEndpoint other_endpoint) = 0;
  virtual HResultResult<bool> compare(UiaTextRange& other) = 0;
  virtual HResultResult<std::shared_ptr<UiaTextRange>> clone() = 0;
  virtual HResultResult<void> select() = 0;
  // The element that encloses the range (GetEnclosingElement).
  virtual HResultResult<std::shared_ptr<UiaElement>> get_enclosing_element() = 0;
  // Moves one endpoint of this range to an endpoint of `other`.
  virtual HResultResult<void> move_endpoint_by_range(UiaTextEndpoint endpoint, UiaTextRange& other,
                                                     UiaTextEndpoint other_endpoint) = 0;
  // GetAttributeValue(UIA_CultureAttributeId), read against the automation's
  // reserved markers.
  virtual HResultResult<UiaCultureValue> get_culture_attribute() = 0;
};

class UiaTextPattern {
 public:
  virtual ~UiaTextPattern() = default;
  virtual HResultResult<std::vector<std::shared_ptr<UiaTextRange>>> get_selection() = 0;
  virtual HResultResult<std::shared_ptr<UiaTextRange>> document_range() = 0;
  virtual HResultResult<std::shared_ptr<UiaTextRange>> range_from_point(Point screen_point) = 0;
  // TextPattern2's GetCaretRange: the range at the caret and whether the
  // caret is active; E_NOINTERFACE when the element offers only TextPattern.
  struct CaretRange {
    bool is_active = false;
    std::shared_ptr<UiaTextRange> range;
  };
  virtual HResultResult<CaretRange> get_caret_range() = 0;
};

// GetRuntimeId's array as it was read: its values, or where reading stopped.
enum class UiaRuntimeIdRead {
  values,
  null_array,
  bound_unreadable,
  wrong_element_size,
  data_inaccessible,
  data_null,
};
struct UiaRuntimeId {
  UiaRuntimeIdRead read = UiaRuntimeIdRead::values;
  std::vector<std::int32_t> values{};  // empty when the upper bound is below the lower
  std::uint32_t length = 0;            // with wrong_element_size: the array's length
  std::uint32_t element_size = 4;      // with wrong_element_size
};

class UiaElement {
 public:
  virtual ~UiaElement() = default;
  virtual HResultResult<std::int32_t> current_control_type() = 0;
  virtual HResultResult<std::string> current_name() = 0;
  virtual HResultResult<std::string> current_class_name() = 0;
  virtual HResultResult<std::string> current_framework_id() = 0;
  virtual HResultResult<ProcessId> current_process_id() = 0;
  virtual HResultResult<Hwnd> current_native_window_handle() = 0;
  virtual HResultResult<Rect> current_bounding_rectangle() = 0;
  virtual HResultResult<bool> current_is_offscreen() = 0;
  virtual HResultResult<bool> current_has_keyboard_focus() = 0;
  virtual HResultResult<UiaRuntimeId> get_runtime_id() = 0;
  // Value pattern's CurrentValue; no value when the pattern is absent.
  virtual HResultResult<std::optional<std::string>> value_pattern_value() = 0;
  virtual HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern() = 0;
  // The TextPattern2 form (same object when present).
  virtual HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern2() = 0;
  // Selection pattern's selected elements; no value when the pattern is absent.
  virtual HResultResult<std::optional<std::vector<std::shared_ptr<UiaElement>>>>
  selection_pattern_selection() = 0;
  struct LegacyAccessible {
    std::string name;
    std::string value;
    std::uint32_t role = 0;
    std::uint32_t state = 0;
  };
  virtual HResultResult<std::optional<LegacyAccessible>> legacy_accessible() = 0;
};

// A search condition the automation object made (IUIAutomationCondition).
class UiaCondition {
 public:
  virtual ~UiaCondition() = default;
};

using UiaEventHandler =
    std::function<void(std::shared_ptr<UiaElement> sender, std::int32_t event_id)>;

class UiaAutomation {
 public:
  virtual ~UiaAutomation() = default;
  virtual HResultResult<std::shared_ptr<UiaElement>> get_root_element() = 0;
  virtual HResultResult<std::shared_ptr<UiaElement>> get_focused_element() = 0;
  virtual HResultResult<std::shared_ptr<UiaElement>> element_from_point(Point screen_point) = 0;
  virtual HResultResult<std::shared_ptr<UiaElement>> element_from_handle(Hwnd hwnd) = 0;
  // The raw view walker's parent; an empty pointer above the root.
  virtual HResultResult<std::shared_ptr<UiaElement>> get_parent_element(UiaElement& element) = 0;
  virtual HResultResult<std::vector<std::shared_ptr<UiaElement>>> get_children(
      UiaElement& element) = 0;
  // CreatePropertyCondition(UIA_AutomationIdPropertyId, the id as a string).
  virtual HResultResult<std::shared_ptr<UiaCondition>> create_automation_id_condition(
      const std::string& automation_id) = 0;
  // The element's FindFirst(TreeScope_Subtree, condition): the first element
  // of the element and its descendants that meets it; empty when none does.
  virtual HResultResult<std::shared_ptr<UiaElement>> find_first_in_subtree(
      UiaElement& element, UiaCondition& condition) = 0;
  // AddAutomationEventHandler on the element's subtree; handlers run on
  // threads of the automation, possibly several at once.
  virtual HResultResult<std::uint64_t> add_automation_event_handler(std::int32_t event_id,
                                                                    UiaElement& element,
                                                                    UiaEventHandler handler) = 0;
  virtual HResultResult<std::uint64_t> add_focus_changed_event_handler(UiaEventHandler handler) = 0;
  virtual HResultResult<void> remove_event_handler(std::uint64_t token) = 0;
  // IUIAutomation2's put_ConnectionTimeout, then put_TransactionTimeout, with
  // the same milliseconds; E_NOINTERFACE without IUIAutomation2.
  virtual HResultResult<void> set_request_timeouts(std::uint32_t timeout_ms) = 0;
};

// CoInitializeEx on the calling thread: S_OK, S_FALSE when already
// initialised the same way, RPC_E_CHANGED_MODE for the other model.
HResult co_initialize_ex(std::uint32_t concurrency_model);
void co_uninitialize();
// CoCreateInstance(CUIAutomation).
HResultResult<std::shared_ptr<UiaAutomation>> create_uia_automation();

}  // namespace platform
