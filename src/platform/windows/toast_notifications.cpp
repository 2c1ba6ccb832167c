#include "src/platform/toast_notifications.h"

#include "src/platform/toast_xml.h"
#include "src/platform/windows/toast_com.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

namespace tc = windows::toast_com;
using windows::winrt_com::HString;
using windows::winrt_com::Inspectable;
using windows::winrt_com::Ref;

HResultResult<Ref<tc::IToastNotifier>> notifier_for(std::string_view app_id) {
  Ref<tc::IToastNotificationManagerStatics> manager;
  if (HRESULT made = windows::winrt_com::activation_factory(
          tc::toast_notification_manager_class, tc::IToastNotificationManagerStatics::iid,
          manager.put_void());
      FAILED(made)) {
    return std::unexpected(static_cast<HResult>(made));
  }
  HString id;
  if (HRESULT made = id.assign(windows::to_wide(app_id)); FAILED(made))
    return std::unexpected(static_cast<HResult>(made));
  Ref<Inspectable> notifier;
  if (HRESULT made = manager->CreateToastNotifierWithId(id.get(), notifier.put()); FAILED(made))
    return std::unexpected(static_cast<HResult>(made));
  if (!notifier) return std::unexpected(hresult::e_pointer);
  Ref<tc::IToastNotifier> typed;
  if (HRESULT cast = windows::winrt_com::cast(notifier.get(), tc::IToastNotifier::iid, typed);
      FAILED(cast)) {
    return std::unexpected(static_cast<HResult>(cast));
  }
  return typed;
}

// An XmlDocument holding the toast's template.
HResultResult<Ref<Inspectable>> toast_document(const ToastText& text) {
  Ref<tc::IActivationFactory> factory;
  if (HRESULT made = windows::winrt_com::activation_factory(
          tc::xml_document_class, tc::IActivationFactory::iid, factory.put_void());
      FAILED(made)) {
    return std::unexpected(static_cast<HResult>(made));
  }
  Ref<Inspectable> instance;
  if (HRESULT made = factory->ActivateInstance(instance.put()); FAILED(made))
    return std::unexpected(static_cast<HResult>(made));
  if (!instance) return std::unexpected(hresult::e_pointer);
  Ref<tc::IXmlDocumentIO> io;
  if (HRESULT cast = windows::winrt_com::cast(instance.get(), tc::IXmlDocumentIO::iid, io);
      FAILED(cast)) {
    return std::unexpected(static_cast<HResult>(cast));
  }
  HString xml;
  if (HRESULT made = xml.assign(windows::to_wide(toast_generic_xml(text))); FAILED(made))
    return std::unexpected(static_cast<HResult>(made));
  if (HRESULT loaded = io->LoadXml(xml.get()); FAILED(loaded))
    return std::unexpected(static_cast<HResult>(loaded));
  Ref<Inspectable> document;
  if (HRESULT cast = windows::winrt_com::cast(instance.get(), tc::iid_xml_document, document);
      FAILED(cast)) {
    return std::unexpected(static_cast<HResult>(cast));
  }
  return document;
}

}  // namespace

core::Result<ToastSetting, ToastSettingFailure> read_toast_setting(std::string_view app_id) {
  auto notifier = notifier_for(app_id);
  if (!notifier) {
    return std::unexpected(
        ToastSettingFailure{ToastSettingStep::create_notifier, notifier.error()});
  }
  std::int32_t setting = 0;
  if (HRESULT read = (*notifier)->get_Setting(&setting); FAILED(read)) {
    return std::unexpected(
        ToastSettingFailure{ToastSettingStep::read_setting, static_cast<HResult>(read)});
  }
  // A value newer than the enumeration is passed on as it is.
  return static_cast<ToastSetting>(setting);
}

HResultResult<void> show_toast(std::string_view app_id, const ToastText& text) {
  auto notifier = TRY(notifier_for(app_id));
  auto document = TRY(toast_document(text));
  Ref<tc::IToastNotificationFactory> factory;
  if (HRESULT made = windows::winrt_com::activation_factory(
          tc::toast_notification_class, tc::IToastNotificationFactory::iid, factory.put_void());
      FAILED(made)) {
    return std::unexpected(static_cast<HResult>(made));
  }
  Ref<Inspectable> toast;
  if (HRESULT made = factory->CreateToastNotification(document.get(), toast.put()); FAILED(made))
    return std::unexpected(static_cast<HResult>(made));
  if (!toast) return std::unexpected(hresult::e_pointer);
  if (HRESULT shown = notifier->Show(toast.get()); FAILED(shown))
    return std::unexpected(static_cast<HResult>(shown));
  return {};
}

}  // namespace platform
