#include "src/platform/uia.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "src/platform/windows/uia_objects.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

using windows::failed_hresult;
namespace uia_com = windows::uia_com;

bool same_guid(const GUID& a, const GUID& b) {
  return IsEqualGUID(a, b) != FALSE;
}

// The callbacks UI Automation calls on its own threads. Each holds the
// port's handler and lives as long as COM holds a reference.
template <class Interface>
class HandlerObject : public Interface {
 public:
  HandlerObject(const GUID& iid, UiaEventHandler handler)
      : iid_(iid), handler_(std::move(handler)) {}
  virtual ~HandlerObject() = default;
  HandlerObject(const HandlerObject&) = delete;
  HandlerObject& operator=(const HandlerObject&) = delete;

  HRESULT __stdcall query_interface(const GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (same_guid(iid, uia_com::iid_unknown) || same_guid(iid, iid_)) {
      *out = this;
      add_ref();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall add_ref() override { return static_cast<ULONG>(references_.fetch_add(1) + 1); }
  ULONG __stdcall release() override {
    const long left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  void deliver(uia_com::Element* sender, std::int32_t event_id) {
    if (sender != nullptr) sender->add_ref();
    // The handler's own failure must not travel back into the automation.
    try {
      handler_(windows::wrap_element(sender), event_id);
    } catch (...) {
    }
  }

 private:
  GUID iid_;
  UiaEventHandler handler_;
  std::atomic<long> references_{1};
};

class AutomationEventObject final : public HandlerObject<uia_com::EventHandler> {
 public:
  explicit AutomationEventObject(UiaEventHandler handler)
      : HandlerObject(uia_com::iid_event_handler, std::move(handler)) {}
  HRESULT __stdcall handle_automation_event(uia_com::Element* sender, int event_id) override {
    deliver(sender, event_id);
    return S_OK;
  }
};

class FocusEventObject final : public HandlerObject<uia_com::FocusChangedEventHandler> {
 public:
  explicit FocusEventObject(UiaEventHandler handler)
      : HandlerObject(uia_com::iid_focus_changed_event_handler, std::move(handler)) {}
  HRESULT __stdcall handle_focus_changed_event(uia_com::Element* sender) override {
    deliver(sender, uia_event::focus_changed);
    return S_OK;
  }
};

template <class T>
HResultResult<T> failure(HRESULT result) {
  return std::unexpected(static_cast<HResult>(result));
}

class ComCondition final : public UiaCondition {
 public:
  explicit ComCondition(uia_com::Condition* condition) : condition_(condition) {}
  ~ComCondition() override { condition_->release(); }
  ComCondition(const ComCondition&) = delete;
  ComCondition& operator=(const ComCondition&) = delete;
  uia_com::Condition* com() const { return condition_; }

 private:
  uia_com::Condition* condition_;
};

class ComAutomation final : public UiaAutomation {
 public:
  explicit ComAutomation(uia_com::Automation* automation) : automation_(automation) {}
  ~ComAutomation() override {
    std::map<std::uint64_t, Registration> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(registrations_);
    }
    for (auto& [token, registration] : left) unregister(registration);
    if (walker_ != nullptr) walker_->release();
    automation_->release();
  }
  ComAutomation(const ComAutomation&) = delete;
  ComAutomation& operator=(const ComAutomation&) = delete;

  HResultResult<std::shared_ptr<UiaElement>> get_root_element() override {
    uia_com::Element* element = nullptr;
    const HRESULT result = automation_->get_root_element(&element);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(element);
  }

  HResultResult<std::shared_ptr<UiaElement>> get_focused_element() override {
    uia_com::Element* element = nullptr;
    const HRESULT result = automation_->get_focused_element(&element);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(element);
  }

  HResultResult<std::shared_ptr<UiaElement>> element_from_point(Point screen_point) override {
    uia_com::Element* element = nullptr;
    const HRESULT result =
        automation_->element_from_point(POINT{screen_point.x, screen_point.y}, &element);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(element);
  }

  HResultResult<std::shared_ptr<UiaElement>> element_from_handle(Hwnd hwnd) override {
    uia_com::Element* element = nullptr;
    const HRESULT result =
        automation_->element_from_handle(reinterpret_cast<uia_com::Hwnd>(hwnd.value), &element);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(element);
  }

  HResultResult<std::shared_ptr<UiaElement>> get_parent_element(UiaElement& element) override {
    uia_com::Element* ours = windows::com_element_of(element);
    if (ours == nullptr) return failure<std::shared_ptr<UiaElement>>(E_INVALIDARG);
    auto walker = raw_walker();
    if (!walker) return std::unexpected(walker.error());
    uia_com::Element* parent = nullptr;
    const HRESULT result = (*walker)->get_parent_element(ours, &parent);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(parent);
  }

  HResultResult<std::shared_ptr<UiaCondition>> create_automation_id_condition(
      const std::string& automation_id) override {
    const std::wstring id = windows::to_wide(automation_id);
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocString(id.c_str());
    if (value.bstrVal == nullptr) return failure<std::shared_ptr<UiaCondition>>(E_OUTOFMEMORY);
    uia_com::Condition* condition = nullptr;
    const HRESULT result =
        automation_->create_property_condition(uia_com::property_automation_id, value, &condition);
    ::VariantClear(&value);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaCondition>>(result);
    if (condition == nullptr) return std::shared_ptr<UiaCondition>();
    return std::shared_ptr<UiaCondition>(std::make_shared<ComCondition>(condition));
  }

  HResultResult<std::shared_ptr<UiaElement>> find_first_in_subtree(
      UiaElement& element, UiaCondition& condition) override {
    uia_com::Element* ours = windows::com_element_of(element);
    auto* search = dynamic_cast<ComCondition*>(&condition);
    if (ours == nullptr || search == nullptr)
      return failure<std::shared_ptr<UiaElement>>(E_INVALIDARG);
    uia_com::Element* found = nullptr;
    const HRESULT result = ours->find_first(uia_com::tree_scope_subtree, search->com(), &found);
    if (failed_hresult(result)) return failure<std::shared_ptr<UiaElement>>(result);
    return windows::wrap_element(found);
  }

  HResultResult<std::vector<std::shared_ptr<UiaElement>>> get_children(
      UiaElement& element) override {
    using Children = std::vector<std::shared_ptr<UiaElement>>;
    uia_com::Element* ours = windows::com_element_of(element);
    if (ours == nullptr) return failure<Children>(E_INVALIDARG);
    auto walker = raw_walker();
    if (!walker) return std::unexpected(walker.error());
    Children children;
    uia_com::Element* child = nullptr;
    HRESULT result = (*walker)->get_first_child_element(ours, &child);
    while (SUCCEEDED(result) && child != nullptr) {
      auto wrapped = windows::wrap_element(child);
      children.push_back(wrapped);
      child = nullptr;
      result = (*walker)->get_next_sibling_element(windows::com_element_of(*wrapped), &child);
    }
    if (failed_hresult(result)) return failure<Children>(result);
    return children;
  }

  HResultResult<std::uint64_t> add_automation_event_handler(std::int32_t event_id,
                                                            UiaElement& element,
                                                            UiaEventHandler handler) override {
    uia_com::Element* ours = windows::com_element_of(element);
    if (ours == nullptr) return failure<std::uint64_t>(E_INVALIDARG);
    auto* callback = new AutomationEventObject(std::move(handler));
    const HRESULT result = automation_->add_automation_event_handler(
        event_id, ours, uia_com::tree_scope_subtree, nullptr, callback);
    if (failed_hresult(result)) {
      callback->release();
      return failure<std::uint64_t>(result);
    }
    ours->add_ref();
    return remember(Registration{event_id, ours, callback, nullptr});
  }

  HResultResult<std::uint64_t> add_focus_changed_event_handler(UiaEventHandler handler) override {
    auto* callback = new FocusEventObject(std::move(handler));
    const HRESULT result = automation_->add_focus_changed_event_handler(nullptr, callback);
    if (failed_hresult(result)) {
      callback->release();
      return failure<std::uint64_t>(result);
    }
    return remember(Registration{uia_event::focus_changed, nullptr, nullptr, callback});
  }

  HResultResult<void> set_request_timeouts(std::uint32_t timeout_ms) override {
    uia_com::Automation2* second = nullptr;
    const HRESULT asked =
        automation_->query_interface(uia_com::iid_automation2, reinterpret_cast<void**>(&second));
    if (failed_hresult(asked) || second == nullptr) return std::unexpected(hresult::e_nointerface);
    const HRESULT connection = second->put_connection_timeout(timeout_ms);
    const HRESULT transaction = second->put_transaction_timeout(timeout_ms);
    second->release();
    if (failed_hresult(connection)) return std::unexpected(static_cast<HResult>(connection));
    if (failed_hresult(transaction)) return std::unexpected(static_cast<HResult>(transaction));
    return {};
  }

  HResultResult<void> remove_event_handler(std::uint64_t token) override {
    Registration registration;
    {
      std::lock_guard lock(mutex_);
      auto found = registrations_.find(token);
      if (found == registrations_.end()) return std::unexpected(hresult::e_invalidarg);
      registration = found->second;
      registrations_.erase(found);
    }
    const HRESULT result = unregister(registration);
    if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
    return {};
  }

 private:
  struct Registration {
    std::int32_t event_id = 0;
    uia_com::Element* element = nullptr;
    AutomationEventObject* automation_handler = nullptr;
    FocusEventObject* focus_handler = nullptr;
  };

  std::uint64_t remember(Registration registration) {
    std::lock_guard lock(mutex_);
    const std::uint64_t token = ++last_token_;
    registrations_.emplace(token, registration);
    return token;
  }

  // Removing waits for running callbacks to finish, so no lock is held here.
  HRESULT unregister(Registration& registration) {
    HRESULT result = S_OK;
    if (registration.automation_handler != nullptr) {
      result = automation_->remove_automation_event_handler(
          registration.event_id, registration.element, registration.automation_handler);
      registration.automation_handler->release();
    }
    if (registration.focus_handler != nullptr) {
      result = automation_->remove_focus_changed_event_handler(registration.focus_handler);
      registration.focus_handler->release();
    }
    if (registration.element != nullptr) registration.element->release();
    return result;
  }

  HResultResult<uia_com::TreeWalker*> raw_walker() {
    std::lock_guard lock(mutex_);
    if (walker_ == nullptr) {
      const HRESULT result = automation_->get_raw_view_walker(&walker_);
      if (failed_hresult(result)) return failure<uia_com::TreeWalker*>(result);
      if (walker_ == nullptr) return failure<uia_com::TreeWalker*>(E_FAIL);
    }
    return walker_;
  }

  uia_com::Automation* automation_;
  std::mutex mutex_;
  uia_com::TreeWalker* walker_ = nullptr;
  std::map<std::uint64_t, Registration> registrations_;
  std::uint64_t last_token_ = 0;
};

}  // namespace

HResult co_initialize_ex(std::uint32_t concurrency_model) {
  return static_cast<HResult>(CoInitializeEx(nullptr, concurrency_model));
}

void co_uninitialize() {
  CoUninitialize();
}

HResultResult<std::shared_ptr<UiaAutomation>> create_uia_automation() {
  uia_com::Automation* automation = nullptr;
  const HRESULT result =
      CoCreateInstance(uia_com::clsid_cuiautomation, nullptr, CLSCTX_INPROC_SERVER,
                       uia_com::iid_automation, reinterpret_cast<void**>(&automation));
  if (failed_hresult(result)) return std::unexpected(static_cast<HResult>(result));
  if (automation == nullptr) return std::unexpected(hresult::e_fail);
  return std::make_shared<ComAutomation>(automation);
}

}  // namespace platform
