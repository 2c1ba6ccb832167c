#pragma once

#include <string>

#include "src/platform/toast_notifications.h"

namespace platform {

// The generic toast template with the title and the body as its two text
// lines. Both are escaped: a body that comes from a page must not add
// elements or attributes (an activation address, an image) to the toast.
std::string toast_generic_xml(const ToastText& text);

}  // namespace platform
