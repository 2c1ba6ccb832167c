#pragma once

#include <tesseract/capi.h>

// Tesseract's C interface, taken from its library when the first recognition
// needs it rather than linked into the program: the library and the image
// libraries it brings took some 4 ms of every start, before the browser was
// spawned, in a program that may never recognise anything.
namespace platform::standin {

struct TesseractLibrary {
  decltype(&TessBaseAPICreate) create;
  decltype(&TessBaseAPIDelete) destroy;
  decltype(&TessBaseAPIInit2) init;
  decltype(&TessBaseAPISetVariable) set_variable;
  decltype(&TessBaseAPIClear) clear;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode;
  decltype(&TessBaseAPISetImage) set_image;
  decltype(&TessBaseAPISetSourceResolution) set_source_resolution;
  decltype(&TessBaseAPIRecognize) recognize;
  decltype(&TessBaseAPIGetUTF8Text) utf8_text;
  decltype(&TessDeleteText) delete_text;
  decltype(&TessBaseAPIGetIterator) iterator;
  decltype(&TessResultIteratorDelete) delete_iterator;
  decltype(&TessResultIteratorGetPageIterator) page_iterator;
  decltype(&TessResultIteratorNext) next;
  decltype(&TessResultIteratorGetUTF8Text) iterator_utf8_text;
  decltype(&TessPageIteratorIsAtBeginningOf) is_at_beginning_of;
  decltype(&TessPageIteratorBoundingBox) bounding_box;
  decltype(&TessPageIteratorOrientation) orientation;
};

// Loaded once, on first use; null when the library or one of its functions
// is missing. Any thread.
const TesseractLibrary* tesseract_library();

}  // namespace platform::standin
