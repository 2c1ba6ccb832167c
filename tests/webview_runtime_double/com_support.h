#pragma once

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/windows/wide.h"
#include "tests/webview_runtime_double/webview2_declarations.h"

// The double's side of COM: references it holds, the IUnknown of its
// objects, and strings handed across with the COM allocator.
namespace webview_double::webview2 {

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID unknown_iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline bool same_iid(const GUID& left, const GUID& right) {
  return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 &&
         std::equal(std::begin(left.Data4), std::end(left.Data4), std::begin(right.Data4));
}

// Holds one reference; moves hand it on.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns.
  static ComRef adopt(T* object) {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef share(T* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out parameter; drops what it held.
  T** put() {
    reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

// IUnknown for an object with one interface and the bases that share the
// start of its vtable.
template <class Interface, class... Bases>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (same_iid(wanted, unknown_iid) || same_iid(wanted, Interface::iid) ||
        (same_iid(wanted, Bases::iid) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A string the host allocated with CoTaskMemAlloc, freed here.
inline std::string take_runtime_string(LPWSTR text) {
  std::string value = text != nullptr ? platform::windows::from_wide(text) : std::string();
  ::CoTaskMemFree(text);
  return value;
}

// A string for the host, which frees it with CoTaskMemFree.
inline LPWSTR runtime_string_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace webview_double::webview2
