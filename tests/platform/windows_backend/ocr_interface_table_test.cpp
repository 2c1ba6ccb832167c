// The declared Windows Runtime OCR interfaces against the checked-in list of their
// ids and vtable slots (ocr_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/platform/windows/ocr_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

namespace ocr = platform::windows::ocr_com;

using interface_table::DeclaredWithMethods;
using interface_table::iid_text;
using interface_table::slot_of;
using interface_table::SlotAfter;

// Interface cannot be deduced from the arguments, so each caller names it, and it must be the
// class its slots were taken from. An empty iid stands for an interface the code does not ask for
// by id and becomes "-", which the list has to carry too.
template <class Interface>
DeclaredWithMethods declared_ocr(std::string name, std::optional<GUID> iid,
                                 std::vector<std::pair<std::size_t, std::string>> methods) {
  // The length comes from the class itself, not from the number of pairs passed in, so a method
  // declared there but forgotten here still counts. Two methods on one slot would leave one entry
  // in the map, the first, and the comparison with the list would then fail. For IOcrWord, two
  // methods after six inherited ones give slots 6 and 7 and a length of 8.
  return {std::move(name), iid ? iid_text(*iid) : "-",
          slot_of(&SlotAfter<Interface>::after_last_slot),
          std::map<std::size_t, std::string>(methods.begin(), methods.end())};
}

// A declared method and the name the reference gives it.
#define VQ_OCR_SLOT(owner, method, published) \
  std::pair<std::size_t, std::string> {       \
    slot_of(&owner::method), published        \
  }

// The names are keys: expect_as_listed looks each one up in the list, so the order here does not
// matter but the spelling does. The number of entries is compared as well, so an interface added
// here needs its block in the list, and one removed here must leave it.
std::vector<DeclaredWithMethods> declared_ocr_interfaces() {
  // Each entry pairs the declared method with its published name, and the slot is worked out from
  // the declaration. Exchanging two declarations in the class therefore moves the names: with
  // get_file_type and get_content_type swapped, slot 6 would read get_ContentType while the list
  // has get_FileType there. The methods must be given in full, since the map is compared as a
  // whole.
  return {
      declared_ocr<ocr::StorageFile>(
          "IStorageFile", ocr::iid_storage_file,
          {VQ_OCR_SLOT(ocr::StorageFile, get_file_type, "get_FileType"),
           VQ_OCR_SLOT(ocr::StorageFile, get_content_type, "get_ContentType"),
           VQ_OCR_SLOT(ocr::StorageFile, open_async, "OpenAsync")}),
      declared_ocr<ocr::StorageFileStatics>(
          "IStorageFileStatics", ocr::iid_storage_file_statics,
          {VQ_OCR_SLOT(ocr::StorageFileStatics, get_file_from_path_async, "GetFileFromPathAsync")}),
      declared_ocr<ocr::BitmapDecoderStatics>(
          "IBitmapDecoderStatics", ocr::iid_bitmap_decoder_statics,
          {VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_bmp_decoder_id, "get_BmpDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_jpeg_decoder_id, "get_JpegDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_png_decoder_id, "get_PngDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_tiff_decoder_id, "get_TiffDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_gif_decoder_id, "get_GifDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_jpeg_xr_decoder_id, "get_JpegXRDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_ico_decoder_id, "get_IcoDecoderId"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, get_decoder_information_enumerator,
                       "GetDecoderInformationEnumerator"),
           VQ_OCR_SLOT(ocr::BitmapDecoderStatics, create_async, "CreateAsync")}),
      declared_ocr<ocr::BitmapFrame>(
          "IBitmapFrame", ocr::iid_bitmap_frame,
          {VQ_OCR_SLOT(ocr::BitmapFrame, get_thumbnail_async, "GetThumbnailAsync"),
           VQ_OCR_SLOT(ocr::BitmapFrame, get_bitmap_properties, "get_BitmapProperties"),
           VQ_OCR_SLOT(ocr::BitmapFrame, get_bitmap_pixel_format, "get_BitmapPixelFormat"),
           VQ_OCR_SLOT(ocr::BitmapFrame, get_bitmap_alpha_mode, "get_BitmapAlphaMode")}),
      declared_ocr<ocr::BitmapFrameWithSoftwareBitmap>(
          "IBitmapFrameWithSoftwareBitmap", ocr::iid_bitmap_frame_with_software_bitmap,
          {VQ_OCR_SLOT(ocr::BitmapFrameWithSoftwareBitmap, get_software_bitmap_async,
                       "GetSoftwareBitmapAsync")}),
      declared_ocr<ocr::SoftwareBitmap>(
          "ISoftwareBitmap", ocr::iid_software_bitmap,
          {VQ_OCR_SLOT(ocr::SoftwareBitmap, get_bitmap_pixel_format, "get_BitmapPixelFormat"),
           VQ_OCR_SLOT(ocr::SoftwareBitmap, get_bitmap_alpha_mode, "get_BitmapAlphaMode"),
           VQ_OCR_SLOT(ocr::SoftwareBitmap, get_pixel_width, "get_PixelWidth"),
           VQ_OCR_SLOT(ocr::SoftwareBitmap, get_pixel_height, "get_PixelHeight")}),
      declared_ocr<ocr::Language>(
          "ILanguage", ocr::iid_language,
          {VQ_OCR_SLOT(ocr::Language, get_language_tag, "get_LanguageTag"),
           VQ_OCR_SLOT(ocr::Language, get_display_name, "get_DisplayName")}),
      declared_ocr<ocr::Language2>(
          "ILanguage2", ocr::iid_language2,
          {VQ_OCR_SLOT(ocr::Language2, get_layout_direction, "get_LayoutDirection")}),
      declared_ocr<ocr::LanguageFactory>(
          "ILanguageFactory", ocr::iid_language_factory,
          {VQ_OCR_SLOT(ocr::LanguageFactory, create_language, "CreateLanguage")}),
      declared_ocr<ocr::OcrWord>("IOcrWord", std::nullopt,
                                 {VQ_OCR_SLOT(ocr::OcrWord, get_bounding_rect, "get_BoundingRect"),
                                  VQ_OCR_SLOT(ocr::OcrWord, get_text, "get_Text")}),
      declared_ocr<ocr::OcrLine>("IOcrLine", std::nullopt,
                                 {VQ_OCR_SLOT(ocr::OcrLine, get_words, "get_Words"),
                                  VQ_OCR_SLOT(ocr::OcrLine, get_text, "get_Text")}),
      declared_ocr<ocr::OcrResult>("IOcrResult", std::nullopt,
                                   {VQ_OCR_SLOT(ocr::OcrResult, get_lines, "get_Lines"),
                                    VQ_OCR_SLOT(ocr::OcrResult, get_text_angle, "get_TextAngle"),
                                    VQ_OCR_SLOT(ocr::OcrResult, get_text, "get_Text")}),
      declared_ocr<ocr::OcrEngine>(
          "IOcrEngine", std::nullopt,
          {VQ_OCR_SLOT(ocr::OcrEngine, recognize_async, "RecognizeAsync"),
           VQ_OCR_SLOT(ocr::OcrEngine, get_recognizer_language, "get_RecognizerLanguage")}),
      declared_ocr<ocr::OcrEngineStatics>(
          "IOcrEngineStatics", ocr::iid_ocr_engine_statics,
          {VQ_OCR_SLOT(ocr::OcrEngineStatics, get_max_image_dimension, "get_MaxImageDimension"),
           VQ_OCR_SLOT(ocr::OcrEngineStatics, get_available_recognizer_languages,
                       "get_AvailableRecognizerLanguages"),
           VQ_OCR_SLOT(ocr::OcrEngineStatics, is_language_supported, "IsLanguageSupported"),
           VQ_OCR_SLOT(ocr::OcrEngineStatics, try_create_from_language, "TryCreateFromLanguage"),
           VQ_OCR_SLOT(ocr::OcrEngineStatics, try_create_from_user_profile_languages,
                       "TryCreateFromUserProfileLanguages")}),
  };
}

// A name missing from the list ends the comparison at once, through the ASSERT in
// expect_as_listed, so interfaces after it are not reported in that run. Differences in id, length
// or methods are reported and the loop goes on. A list that cannot be read comes back empty and
// fails too.
TEST(OcrInterfaceTable, EachDeclaredInterfaceHasItsListedIdSlotsAndMethods) {
  // The 6 is IUnknown's three slots plus IInspectable's three, which the list does not name.
  // IOcrEngineStatics has five methods of its own in slots 6 to 10, so its listed length must be 5
  // + 6 = 11. The one number serves the whole table, so an interface with another base would not
  // fit in it.
  interface_table::expect_as_listed("ocr_interfaces.txt", declared_ocr_interfaces(), 6);
}

#undef VQ_OCR_SLOT

}  // namespace
