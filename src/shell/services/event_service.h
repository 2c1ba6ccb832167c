#pragma once

#include "src/shell/service.h"

namespace shell::services {

// "event": the page's listen, unlisten, emit and emit_to.
//   listen {event} -> listener id; unlisten {event, eventId};
//   emit {event, payload}; emit_to {target, event, payload}, where target is a
//   label (webview or window) or {kind: "Any"|"AnyLabel"|"App"|"Window"|
//   "Webview"|"WebviewWindow", label}.
Service event_service();

}  // namespace shell::services
