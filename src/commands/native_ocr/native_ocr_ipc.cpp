#include "src/commands/native_ocr/native_ocr_ipc.h"

#include "src/native_ocr/native_ocr_languages.h"

namespace velquist_lib::commands::native_ocr {

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("native_ocr")
      .row<shell::NoArgs>("native_ocr_supported_languages", shell::RunsOn::runtime,
                          [](shell::NoContext&, shell::NoArgs) -> core::Result<core::Json> {
                            return to_json(velquist_lib::native_ocr::native_ocr_supported_languages());
                          })
      .done();
}

}  // namespace velquist_lib::commands::native_ocr
