#include "src/commands/ocr_cursor/ocr_cursor_ipc.h"

#include "src/ocr_cursor/cursor_ocr_capture.h"

namespace velquist_lib::commands::ocr_cursor {

namespace {

struct CaptureArgs {
  velquist_lib::ocr_cursor::CursorOcrCaptureRequest request;
};

shell::ArgStatus read_args(const shell::ArgReader& in, CaptureArgs& wrapped) {
  velquist_lib::ocr_cursor::CursorOcrCaptureRequest& args = wrapped.request;
  return in.read({{"x", args.x},
                  {"y", args.y},
                  {"scope", args.scope},
                  {"lang", args.lang},
                  {"cjkLatinSpace", args.cjk_latin_space},
                  {"windowsUiaLookupEnabled", args.windows_uia_lookup_enabled},
                  {"diagnosticId", args.diagnostic_id},
                  {"writingLayout", args.writing_layout}});
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("ocr_cursor")
      .row<CaptureArgs>("ocr_cursor_capture", shell::RunsOn::runtime,
                        [](shell::NoContext&, CaptureArgs args) -> core::Result<shell::JsonText> {
                          return shell::JsonText{velquist_lib::ocr_cursor::serialize_cursor_ocr_result(
                              velquist_lib::ocr_cursor::run_native_cursor_ocr_capture(args.request))};
                        })
      .done();
}

}  // namespace velquist_lib::commands::ocr_cursor
