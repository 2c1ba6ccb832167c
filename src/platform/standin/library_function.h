#pragma once

#include <dlfcn.h>

// A function of a library the stand-in loads when first needed rather than
// links: false when the library lacks it.
namespace platform::standin {

template <typename Function>
bool take_library_function(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  return out != nullptr;
}

}  // namespace platform::standin
