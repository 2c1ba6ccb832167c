#include <optional>
#include <utility>
#include <vector>

#include "src/platform/windows/uia_objects.h"

namespace platform::windows {

namespace {

template <class T>
HResultResult<T> answer(HRESULT result, T value) {
  if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
  return value;
}

HResultResult<std::string> string_answer(HRESULT result, BSTR text) {
  std::string value = take_bstr(text);
  if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
  return value;
}

// The element's pattern object, or null when it does not support it.
template <class Pattern>
HResultResult<Pattern*> pattern_of(uia_com::Element& element, int pattern_id, const GUID& iid) {
  Pattern* pattern = nullptr;
  const HRESULT result =
      element.get_current_pattern_as(pattern_id, iid, reinterpret_cast<void**>(&pattern));
  if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
  return pattern;
}

std::vector<std::shared_ptr<UiaElement>> take_elements(uia_com::ElementArray* elements) {
  std::vector<std::shared_ptr<UiaElement>> out;
  if (elements == nullptr) return out;
  int length = 0;
  if (SUCCEEDED(elements->get_length(&length))) {
    for (int i = 0; i < length; ++i) {
      uia_com::Element* element = nullptr;
      if (SUCCEEDED(elements->get_element(i, &element)) && element != nullptr)
        out.push_back(wrap_element(element));
    }
  }
  elements->release();
  return out;
}

class ComElement final : public UiaElement {
 public:
  explicit ComElement(uia_com::Element* element) : element_(element) {}
  ~ComElement() override { element_->release(); }
  ComElement(const ComElement&) = delete;
  ComElement& operator=(const ComElement&) = delete;

  uia_com::Element* com() const { return element_; }

  HResultResult<std::int32_t> current_control_type() override {
    int type = 0;
    const HRESULT result = element_->get_current_control_type(&type);
    return answer<std::int32_t>(result, type);
  }
  HResultResult<std::string> current_name() override {
    BSTR text = nullptr;
    const HRESULT result = element_->get_current_name(&text);
    return string_answer(result, text);
  }
  HResultResult<std::string> current_class_name() override {
    BSTR text = nullptr;
    const HRESULT result = element_->get_current_class_name(&text);
    return string_answer(result, text);
  }
  HResultResult<std::string> current_framework_id() override {
    BSTR text = nullptr;
    const HRESULT result = element_->get_current_framework_id(&text);
    return string_answer(result, text);
  }
  HResultResult<ProcessId> current_process_id() override {
    int id = 0;
    const HRESULT result = element_->get_current_process_id(&id);
    return answer<ProcessId>(result, static_cast<ProcessId>(id));
  }
  HResultResult<Hwnd> current_native_window_handle() override {
    uia_com::Hwnd hwnd = nullptr;
    const HRESULT result = element_->get_current_native_window_handle(&hwnd);
    return answer<Hwnd>(result, Hwnd{reinterpret_cast<std::uintptr_t>(hwnd)});
  }
  HResultResult<Rect> current_bounding_rectangle() override {
    RECT rect{};
    const HRESULT result = element_->get_current_bounding_rectangle(&rect);
    return answer<Rect>(result, Rect{rect.left, rect.top, rect.right, rect.bottom});
  }
  HResultResult<bool> current_is_offscreen() override {
    BOOL value = FALSE;
    const HRESULT result = element_->get_current_is_offscreen(&value);
    return answer<bool>(result, value != FALSE);
  }
  HResultResult<bool> current_has_keyboard_focus() override {
    BOOL value = FALSE;
    const HRESULT result = element_->get_current_has_keyboard_focus(&value);
    return answer<bool>(result, value != FALSE);
  }

  HResultResult<UiaRuntimeId> get_runtime_id() override {
    SAFEARRAY* values = nullptr;
    const HRESULT result = element_->get_runtime_id(&values);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    UiaRuntimeId id;
    if (values == nullptr) {
      id.read = UiaRuntimeIdRead::null_array;
      return id;
    }
    LONG low = 0;
    LONG high = -1;
    std::int32_t* data = nullptr;
    if (FAILED(SafeArrayGetLBound(values, 1, &low)) ||
        FAILED(SafeArrayGetUBound(values, 1, &high))) {
      id.read = UiaRuntimeIdRead::bound_unreadable;
    } else if (high < low) {
      id.read = UiaRuntimeIdRead::values;
    } else if (const UINT size = SafeArrayGetElemsize(values); size != sizeof(std::int32_t)) {
      id.read = UiaRuntimeIdRead::wrong_element_size;
      id.length = static_cast<std::uint32_t>(high - low + 1);
      id.element_size = size;
    } else if (FAILED(SafeArrayAccessData(values, reinterpret_cast<void**>(&data)))) {
      id.read = UiaRuntimeIdRead::data_inaccessible;
    } else {
      if (data == nullptr)
        id.read = UiaRuntimeIdRead::data_null;
      else
        id.values.assign(data, data + (high - low + 1));
      SafeArrayUnaccessData(values);
    }
    SafeArrayDestroy(values);
    return id;
  }

  HResultResult<std::optional<std::string>> value_pattern_value() override {
    auto pattern = pattern_of<uia_com::ValuePattern>(*element_, uia_com::pattern_value,
                                                     uia_com::iid_value_pattern);
    if (!pattern) return std::unexpected(pattern.error());
    if (*pattern == nullptr) return std::optional<std::string>{};
    BSTR text = nullptr;
    const HRESULT result = (*pattern)->get_current_value(&text);
    (*pattern)->release();
    auto value = string_answer(result, text);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>{std::move(*value)};
  }

  HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern() override {
    auto pattern = pattern_of<uia_com::TextPattern>(*element_, uia_com::pattern_text,
                                                    uia_com::iid_text_pattern);
    if (!pattern) return std::unexpected(pattern.error());
    return wrap_text_pattern(*pattern, false);
  }

  HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern2() override {
    auto pattern = pattern_of<uia_com::TextPattern2>(*element_, uia_com::pattern_text2,
                                                     uia_com::iid_text_pattern2);
    if (!pattern) return std::unexpected(pattern.error());
    return wrap_text_pattern(*pattern, true);
  }

  HResultResult<std::optional<std::vector<std::shared_ptr<UiaElement>>>>
  selection_pattern_selection() override {
    auto pattern = pattern_of<uia_com::SelectionPattern>(*element_, uia_com::pattern_selection,
                                                         uia_com::iid_selection_pattern);
    if (!pattern) return std::unexpected(pattern.error());
    using Selection = std::optional<std::vector<std::shared_ptr<UiaElement>>>;
    if (*pattern == nullptr) return Selection{};
    uia_com::ElementArray* selected = nullptr;
    const HRESULT result = (*pattern)->get_current_selection(&selected);
    (*pattern)->release();
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return Selection{take_elements(selected)};
  }

  HResultResult<std::optional<LegacyAccessible>> legacy_accessible() override {
    auto pattern = pattern_of<uia_com::LegacyAccessiblePattern>(
        *element_, uia_com::pattern_legacy_accessible, uia_com::iid_legacy_accessible_pattern);
    if (!pattern) return std::unexpected(pattern.error());
    if (*pattern == nullptr) return std::optional<LegacyAccessible>{};
    uia_com::LegacyAccessiblePattern& legacy = **pattern;
    LegacyAccessible out;
    BSTR name = nullptr;
    BSTR value = nullptr;
    DWORD role = 0;
    DWORD state = 0;
    HRESULT result = legacy.get_current_name(&name);
    out.name = take_bstr(name);
    if (SUCCEEDED(result)) result = legacy.get_current_value(&value);
    out.value = take_bstr(value);
    if (SUCCEEDED(result)) result = legacy.get_current_role(&role);
    if (SUCCEEDED(result)) result = legacy.get_current_state(&state);
    legacy.release();
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    out.role = role;
    out.state = state;
    return std::optional<LegacyAccessible>{std::move(out)};
  }

 private:
  uia_com::Element* element_;
};

}  // namespace

std::shared_ptr<UiaElement> wrap_element(uia_com::Element* element) {
  if (element == nullptr) return nullptr;
  return std::make_shared<ComElement>(element);
}

uia_com::Element* com_element_of(UiaElement& element) {
  auto* ours = dynamic_cast<ComElement*>(&element);
  return ours == nullptr ? nullptr : ours->com();
}

}  // namespace platform::windows
