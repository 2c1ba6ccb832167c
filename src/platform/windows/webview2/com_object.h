#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "src/platform/windows/webview2/types.h"
#include "src/platform/windows/wide.h"

// What both sides of a WebView2 call need: an owning reference to a runtime
// object, handler objects made from a function, and the runtime's strings.
namespace platform::windows::webview2 {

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
  // Takes over a reference the caller owns (an out parameter's).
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

  // The object's other interface, or empty when it has none.
  template <class Other>
  ComRef<Other> query() const {
    ComRef<Other> other;
    if (object_ != nullptr) {
      (void)object_->QueryInterface(Other::iid, reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  T* object_ = nullptr;
};

// IUnknown for an object of ours with one interface (and its bases, which
// share the vtable's start): the interface's id or IUnknown's.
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

// A completion or event handler whose Invoke calls a function.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_ ? body_(args...) : S_OK; }

 private:
  std::function<HRESULT(Args...)> body_;
};

template <class Interface, class... Args, class Body>
ComRef<Interface> make_handler(Body&& body) {
  return ComRef<Interface>::adopt(
      new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::forward<Body>(body))));
}

// Takes a string the runtime allocated with CoTaskMemAlloc and frees it.
inline std::string take_runtime_string(LPWSTR text) {
  std::string value = text != nullptr ? from_wide(text) : std::string();
  ::CoTaskMemFree(text);
  return value;
}

// A string the caller of an interface of ours frees with CoTaskMemFree.
inline LPWSTR runtime_string_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

}  // namespace platform::windows::webview2
