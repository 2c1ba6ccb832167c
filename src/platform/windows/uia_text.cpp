#include <array>
#include <vector>

#include "src/platform/windows/uia_objects.h"
#include "src/platform/windows/wide.h"

namespace platform::windows {

namespace {

// UiaGetReservedMixedAttributeValue or UiaGetReservedNotSupportedValue of
// UIAutomationCore, looked up once; null when it cannot be had.
IUnknown* reserved_marker(bool mixed) {
  using GetMarker = HRESULT(WINAPI*)(IUnknown**);
  static const std::array<IUnknown*, 2> markers = [] {
    IUnknown* none = nullptr;
    IUnknown* mixed_value = nullptr;
    HMODULE core = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (core != nullptr) {
      auto not_supported = reinterpret_cast<GetMarker>(
          reinterpret_cast<void*>(GetProcAddress(core, "UiaGetReservedNotSupportedValue")));
      auto mixed_attribute = reinterpret_cast<GetMarker>(
          reinterpret_cast<void*>(GetProcAddress(core, "UiaGetReservedMixedAttributeValue")));
      if (not_supported != nullptr && FAILED(not_supported(&none))) none = nullptr;
      if (mixed_attribute != nullptr && FAILED(mixed_attribute(&mixed_value)))
        mixed_value = nullptr;
    }
    return std::array<IUnknown*, 2>{none, mixed_value};
  }();
  return markers[mixed ? 1 : 0];
}

class ComTextRange final : public UiaTextRange {
 public:
  explicit ComTextRange(uia_com::TextRange* range) : range_(range) {}
  ~ComTextRange() override { range_->release(); }
  ComTextRange(const ComTextRange&) = delete;
  ComTextRange& operator=(const ComTextRange&) = delete;

  uia_com::TextRange* com() const { return range_; }

  HResultResult<std::string> get_text(std::int32_t max_length) override {
    BSTR text = nullptr;
    const HRESULT result = range_->get_text(max_length, &text);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return take_bstr(text);
  }

  // Four doubles per line: left, top, width, height.
  HResultResult<std::vector<Rect>> get_bounding_rectangles() override {
    SAFEARRAY* values = nullptr;
    const HRESULT result = range_->get_bounding_rectangles(&values);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    std::vector<Rect> rects;
    if (values == nullptr) return rects;
    LONG low = 0;
    LONG high = -1;
    double* data = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(values, 1, &low)) &&
        SUCCEEDED(SafeArrayGetUBound(values, 1, &high)) &&
        SUCCEEDED(SafeArrayAccessData(values, reinterpret_cast<void**>(&data)))) {
      const LONG count = high - low + 1;
      for (LONG i = 0; i + 3 < count; i += 4) {
        const auto left = static_cast<std::int32_t>(data[i]);
        const auto top = static_cast<std::int32_t>(data[i + 1]);
        rects.push_back(Rect{left, top, left + static_cast<std::int32_t>(data[i + 2]),
                             top + static_cast<std::int32_t>(data[i + 3])});
      }
      SafeArrayUnaccessData(values);
    }
    SafeArrayDestroy(values);
    return rects;
  }

  HResultResult<std::vector<double>> get_bounding_rectangle_values() override {
    SAFEARRAY* values = nullptr;
    const HRESULT result = range_->get_bounding_rectangles(&values);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    std::vector<double> out;
    if (values == nullptr) return out;
    LONG low = 0;
    LONG high = -1;
    double* data = nullptr;
    HRESULT read = SafeArrayGetLBound(values, 1, &low);
    if (SUCCEEDED(read)) read = SafeArrayGetUBound(values, 1, &high);
    const LONG count = high - low + 1;
    if (SUCCEEDED(read) && count > 0) {
      read = SafeArrayAccessData(values, reinterpret_cast<void**>(&data));
      if (SUCCEEDED(read)) {
        out.assign(data, data + count);
        read = SafeArrayUnaccessData(values);
      }
    }
    SafeArrayDestroy(values);
    if (FAILED(read)) return std::unexpected(static_cast<HResult>(read));
    return out;
  }

  HResultResult<void> expand_to_enclosing_unit(UiaTextUnit unit) override {
    const HRESULT result = range_->expand_to_enclosing_unit(static_cast<int>(unit));
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return {};
  }

  HResultResult<std::int32_t> move_endpoint_by_unit(UiaTextEndpoint endpoint, UiaTextUnit unit,
                                                    std::int32_t count) override {
    int moved = 0;
    const HRESULT result = range_->move_endpoint_by_unit(static_cast<int>(endpoint),
                                                         static_cast<int>(unit), count, &moved);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return moved;
  }

  HResultResult<std::int32_t> compare_endpoints(UiaTextEndpoint endpoint, UiaTextRange& other,
                                                UiaTextEndpoint other_endpoint) override {
    auto* theirs = dynamic_cast<ComTextRange*>(&other);
    if (theirs == nullptr) return std::unexpected(hresult::e_invalidarg);
    int order = 0;
    const HRESULT result = range_->compare_endpoints(static_cast<int>(endpoint), theirs->com(),
                                                     static_cast<int>(other_endpoint), &order);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return order;
  }

  HResultResult<bool> compare(UiaTextRange& other) override {
    auto* theirs = dynamic_cast<ComTextRange*>(&other);
    if (theirs == nullptr) return std::unexpected(hresult::e_invalidarg);
    BOOL same = FALSE;
    const HRESULT result = range_->compare(theirs->com(), &same);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return same != FALSE;
  }

  HResultResult<std::shared_ptr<UiaTextRange>> clone() override {
    uia_com::TextRange* copy = nullptr;
    const HRESULT result = range_->clone(&copy);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return wrap_text_range(copy);
  }

  HResultResult<void> select() override {
    const HRESULT result = range_->select();
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return {};
  }

  HResultResult<std::shared_ptr<UiaElement>> get_enclosing_element() override {
    uia_com::Element* element = nullptr;
    const HRESULT result = range_->get_enclosing_element(&element);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return wrap_element(element);
  }

  HResultResult<void> move_endpoint_by_range(UiaTextEndpoint endpoint, UiaTextRange& other,
                                             UiaTextEndpoint other_endpoint) override {
    auto* theirs = dynamic_cast<ComTextRange*>(&other);
    if (theirs == nullptr) return std::unexpected(hresult::e_invalidarg);
    const HRESULT result = range_->move_endpoint_by_range(static_cast<int>(endpoint), theirs->com(),
                                                          static_cast<int>(other_endpoint));
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return {};
  }

  HResultResult<UiaCultureValue> get_culture_attribute() override {
    VARIANT value;
    VariantInit(&value);
    const HRESULT result = range_->get_attribute_value(uia_com::attribute_culture, &value);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    UiaCultureValue out;
    out.kind = UiaCultureValue::Kind::other;
    if (value.vt == VT_I4) {
      out.kind = UiaCultureValue::Kind::lcid;
      out.lcid = value.lVal;
    } else if (value.vt == VT_UNKNOWN) {
      // The two reserved markers are process-wide objects compared by identity.
      if (value.punkVal != nullptr && value.punkVal == reserved_marker(false))
        out.kind = UiaCultureValue::Kind::not_supported;
      else if (value.punkVal != nullptr && value.punkVal == reserved_marker(true))
        out.kind = UiaCultureValue::Kind::mixed;
    }
    VariantClear(&value);
    return out;
  }

 private:
  uia_com::TextRange* range_;
};

class ComTextPattern final : public UiaTextPattern {
 public:
  ComTextPattern(uia_com::TextPattern* pattern, bool second) : pattern_(pattern), second_(second) {}
  ~ComTextPattern() override { pattern_->release(); }
  ComTextPattern(const ComTextPattern&) = delete;
  ComTextPattern& operator=(const ComTextPattern&) = delete;

  HResultResult<std::vector<std::shared_ptr<UiaTextRange>>> get_selection() override {
    uia_com::TextRangeArray* ranges = nullptr;
    const HRESULT result = pattern_->get_selection(&ranges);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    std::vector<std::shared_ptr<UiaTextRange>> out;
    if (ranges == nullptr) return out;
    int length = 0;
    const HRESULT counted = ranges->get_length(&length);
    for (int i = 0; SUCCEEDED(counted) && i < length; ++i) {
      uia_com::TextRange* range = nullptr;
      if (SUCCEEDED(ranges->get_element(i, &range)) && range != nullptr)
        out.push_back(wrap_text_range(range));
    }
    ranges->release();
    if (failed_hresult(counted)) return std::unexpected(static_cast<HResult>(counted));
    return out;
  }

  HResultResult<std::shared_ptr<UiaTextRange>> document_range() override {
    uia_com::TextRange* range = nullptr;
    const HRESULT result = pattern_->get_document_range(&range);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return wrap_text_range(range);
  }

  HResultResult<std::shared_ptr<UiaTextRange>> range_from_point(Point screen_point) override {
    uia_com::TextRange* range = nullptr;
    const HRESULT result =
        pattern_->range_from_point(POINT{screen_point.x, screen_point.y}, &range);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return wrap_text_range(range);
  }

  HResultResult<CaretRange> get_caret_range() override {
    uia_com::TextPattern2* second = nullptr;
    if (second_) {
      second = static_cast<uia_com::TextPattern2*>(pattern_);
      second->add_ref();
    } else {
      const HRESULT asked =
          pattern_->query_interface(uia_com::iid_text_pattern2, reinterpret_cast<void**>(&second));
      if (failed_hresult(asked) || second == nullptr)
        return std::unexpected(hresult::e_nointerface);
    }
    BOOL active = FALSE;
    uia_com::TextRange* range = nullptr;
    const HRESULT result = second->get_caret_range(&active, &range);
    second->release();
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return CaretRange{active != FALSE, wrap_text_range(range)};
  }

 private:
  uia_com::TextPattern* pattern_;
  bool second_;
};

}  // namespace

std::string take_bstr(BSTR text) {
  if (text == nullptr) return {};
  std::string out = from_wide(std::wstring_view(text, SysStringLen(text)));
  SysFreeString(text);
  return out;
}

std::shared_ptr<UiaTextRange> wrap_text_range(uia_com::TextRange* range) {
  if (range == nullptr) return nullptr;
  return std::make_shared<ComTextRange>(range);
}

std::shared_ptr<UiaTextPattern> wrap_text_pattern(uia_com::TextPattern* pattern, bool second) {
  if (pattern == nullptr) return nullptr;
  return std::make_shared<ComTextPattern>(pattern, second);
}

}  // namespace platform::windows
