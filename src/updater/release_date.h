#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

// A manifest's publication time ("pub_date") as the page receives it: an
// RFC 3339 date and time, "YYYY-MM-DDTHH:MM:SS", an optional fraction, then
// "Z" or an offset "+HH:MM" / "-HH:MM". The form is made regular ("T" and
// "Z" upper-case, a zero offset written "Z"); a text that is not such a time
// fails with "update manifest pub_date is not an RFC 3339 time: {text}".
namespace velquist_lib::updater {

core::Result<std::string> rfc3339_release_date(std::string_view text);

}  // namespace velquist_lib::updater
