#include "src/commands/system_integration/language_detection_ipc.h"

#include <string>

#include "src/language_detection/language_detection.h"

namespace velquist_lib::commands::system_integration::language_detection {

namespace ld = velquist_lib::language_detection;

namespace {

struct TextArgs {
  std::string text;
};
shell::ArgStatus read_args(const shell::ArgReader& in, TextArgs& args) {
  return in.read({{"text", args.text}});
}

// On the main thread, one call at a time: the detector's models are read once
// the main window is ready, so a call is a fraction of a millisecond, and a
// hop to another thread would cost the call some of that again.
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("language_detection")
      .row<TextArgs>("detect_language", here,
                     [](shell::NoContext&, TextArgs args) -> core::Result<core::Json> {
                       return core::Json(TRY(ld::detect_language(args.text)));
                     })
      .done();
}

}  // namespace velquist_lib::commands::system_integration::language_detection
