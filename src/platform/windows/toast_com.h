#pragma once

#include "src/platform/windows/winrt_com.h"

// Windows.UI.Notifications and Windows.Data.Xml.Dom as the toast backend
// calls them, declared here in their slot order. Every interface below
// follows IInspectable's six slots; tests/platform/windows_backend/
// toast_interfaces.txt lists the ids and slots they were checked against.
namespace platform::windows::toast_com {

using winrt_com::Inspectable;

// Slot order follows IInspectable's.
struct IToastNotificationManagerStatics : Inspectable {
  // {50AC103F-D235-4598-BBEF-98FE4D1A3AD4}
  static constexpr GUID iid{
      0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
  virtual HRESULT __stdcall CreateToastNotifier(Inspectable** notifier) = 0;
  virtual HRESULT __stdcall CreateToastNotifierWithId(HSTRING application_id,
                                                      Inspectable** notifier) = 0;
  virtual HRESULT __stdcall GetTemplateContent(std::int32_t type, Inspectable** content) = 0;

 protected:
  ~IToastNotificationManagerStatics() = default;
};

// Slot order follows IInspectable's.
struct IToastNotifier : Inspectable {
  // {75927B93-03F3-41EC-91D3-6E5BAC1B38E7}
  static constexpr GUID iid{
      0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
  virtual HRESULT __stdcall Show(Inspectable* notification) = 0;
  virtual HRESULT __stdcall Hide(Inspectable* notification) = 0;
  virtual HRESULT __stdcall get_Setting(std::int32_t* setting) = 0;
  virtual HRESULT __stdcall AddToSchedule(Inspectable* scheduled) = 0;
  virtual HRESULT __stdcall RemoveFromSchedule(Inspectable* scheduled) = 0;
  virtual HRESULT __stdcall GetScheduledToastNotifications(Inspectable** scheduled) = 0;

 protected:
  ~IToastNotifier() = default;
};

// Slot order follows IInspectable's.
struct IToastNotificationFactory : Inspectable {
  // {04124B20-82C6-4229-B109-FD9ED4662B53}
  static constexpr GUID iid{
      0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
  virtual HRESULT __stdcall CreateToastNotification(Inspectable* content,
                                                    Inspectable** notification) = 0;

 protected:
  ~IToastNotificationFactory() = default;
};

// Slot order follows IInspectable's.
struct IXmlDocumentIO : Inspectable {
  // {6CD0E74E-EE65-4489-9EBF-CA43E87BA637}
  static constexpr GUID iid{
      0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
  virtual HRESULT __stdcall LoadXml(HSTRING xml) = 0;
  virtual HRESULT __stdcall LoadXmlWithSettings(HSTRING xml, Inspectable* settings) = 0;
  virtual HRESULT __stdcall SaveToFileAsync(Inspectable* file, Inspectable** operation) = 0;

 protected:
  ~IXmlDocumentIO() = default;
};

// Slot order follows IInspectable's.
struct IActivationFactory : Inspectable {
  // {00000035-0000-0000-C000-000000000046}
  static constexpr GUID iid{
      0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT __stdcall ActivateInstance(Inspectable** instance) = 0;

 protected:
  ~IActivationFactory() = default;
};

// IXmlDocument and IToastNotification are only passed along, never called.
// {F7F3A506-1E87-42D6-BCFB-B8C809FA5494}
inline constexpr GUID iid_xml_document{
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};

inline constexpr const wchar_t* toast_notification_manager_class =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr const wchar_t* toast_notification_class =
    L"Windows.UI.Notifications.ToastNotification";
inline constexpr const wchar_t* xml_document_class = L"Windows.Data.Xml.Dom.XmlDocument";

}  // namespace platform::windows::toast_com
