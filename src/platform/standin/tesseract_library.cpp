#include "src/platform/standin/tesseract_library.h"

#include <dlfcn.h>

#include "src/platform/standin/library_function.h"

namespace platform::standin {

namespace {

// The library stays loaded for the process's life.
const TesseractLibrary* load_tesseract_library() {
  void* library = ::dlopen(VELQUIST_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static TesseractLibrary functions{};
  TesseractLibrary& f = functions;
  const bool complete =
      take_library_function(library, "TessBaseAPICreate", f.create) &&
      take_library_function(library, "TessBaseAPIDelete", f.destroy) &&
      take_library_function(library, "TessBaseAPIInit2", f.init) &&
      take_library_function(library, "TessBaseAPISetVariable", f.set_variable) &&
      take_library_function(library, "TessBaseAPIClear", f.clear) &&
      take_library_function(library, "TessBaseAPISetPageSegMode", f.set_page_seg_mode) &&
      take_library_function(library, "TessBaseAPISetImage", f.set_image) &&
      take_library_function(library, "TessBaseAPISetSourceResolution", f.set_source_resolution) &&
      take_library_function(library, "TessBaseAPIRecognize", f.recognize) &&
      take_library_function(library, "TessBaseAPIGetUTF8Text", f.utf8_text) &&
      take_library_function(library, "TessDeleteText", f.delete_text) &&
      take_library_function(library, "TessBaseAPIGetIterator", f.iterator) &&
      take_library_function(library, "TessResultIteratorDelete", f.delete_iterator) &&
      take_library_function(library, "TessResultIteratorGetPageIterator", f.page_iterator) &&
      take_library_function(library, "TessResultIteratorNext", f.next) &&
      take_library_function(library, "TessResultIteratorGetUTF8Text", f.iterator_utf8_text) &&
      take_library_function(library, "TessPageIteratorIsAtBeginningOf", f.is_at_beginning_of) &&
      take_library_function(library, "TessPageIteratorBoundingBox", f.bounding_box) &&
      take_library_function(library, "TessPageIteratorOrientation", f.orientation);
  return complete ? &functions : nullptr;
}

}  // namespace

const TesseractLibrary* tesseract_library() {
  static const TesseractLibrary* const loaded = load_tesseract_library();
  return loaded;
}

}  // namespace platform::standin
