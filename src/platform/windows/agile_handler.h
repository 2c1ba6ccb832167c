#pragma once

#include <windows.h>

#include <atomic>

#include "src/platform/windows/winrt_com.h"

namespace platform::windows {

// IUnknown of a delegate the system calls back on any thread (it says it is
// agile): it answers for IUnknown, IAgileObject and `Interface`, and the
// last release deletes the `Handler` it is the base of. A new one holds one
// reference.
template <class Handler, class Interface, const GUID& interface_iid>
class AgileHandler : public Interface {
 public:
  HRESULT __stdcall query_interface(const GUID& iid, void** out) final {
    if (out == nullptr) return E_POINTER;
    if (iid == winrt_com::iid_unknown || iid == winrt_com::iid_agile_object ||
        iid == interface_iid) {
      add_ref();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall add_ref() final { return ++count_; }
  ULONG __stdcall release() final {
    const ULONG left = --count_;
    if (left == 0) delete static_cast<Handler*>(this);
    return left;
  }

 protected:
  ~AgileHandler() = default;

 private:
  std::atomic<ULONG> count_{1};
};

}  // namespace platform::windows
