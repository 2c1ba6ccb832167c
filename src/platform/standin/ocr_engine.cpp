#include "src/platform/ocr_engine.h"

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>

#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/ocr_model.h"
#include "src/platform/standin/ocr_image_file.h"
#include "src/platform/standin/tesseract_library.h"
#include "src/platform/system_messages.h"

namespace platform {

namespace {

constexpr HResult file_not_found = static_cast<HResult>(0x80070002u);
constexpr HResult wincodec_component_not_found = static_cast<HResult>(0x88982F50u);
// BitmapPixelFormat.Bgra8 and BitmapAlphaMode.Premultiplied / Straight / Ignore.
constexpr std::int32_t pixel_format_bgra8 = 87;
constexpr std::int32_t alpha_mode_straight = 1;
constexpr std::int32_t alpha_mode_ignore = 2;

OcrCallError call_error(HResult hresult) {
  return OcrCallError{hresult, hresult_message(hresult)};
}

// A scripted fault of `call`, as the call's own error.
std::optional<OcrCallError> scripted_fault(std::string_view call, std::stop_token stop = {}) {
  std::optional<standin::Fault> fault = standin::current_desktop()->faults().take(
      call, std::move(stop), static_cast<std::uint32_t>(ocr_hresult::cancelled));
  if (!fault) return std::nullopt;
  if (fault->mode == standin::FaultMode::null_object) return OcrCallError{0, {}};
  if (fault->mode == standin::FaultMode::fail) return call_error(static_cast<HResult>(fault->code));
  return std::nullopt;
}

class DecodedBitmap final : public OcrBitmap {
 public:
  explicit DecodedBitmap(standin::OcrImageFile image) : image_(std::move(image)) {}
  std::optional<std::uint32_t> pixel_width() const override { return image_.width; }
  std::optional<std::uint32_t> pixel_height() const override { return image_.height; }
  std::optional<std::int32_t> pixel_format() const override { return pixel_format_bgra8; }
  std::optional<std::int32_t> alpha_mode() const override {
    return image_.has_alpha ? alpha_mode_straight : alpha_mode_ignore;
  }
  const standin::OcrImageFile& image() const { return image_; }

 private:
  standin::OcrImageFile image_;
};

// A recognizer: the language tag it answers and its Tesseract data name.
struct Recognizer {
  std::string tag;
  std::string data;
  std::string display_name;
};

// The recognizers Tesseract's installed data makes, in a fixed order.
const std::vector<Recognizer>& known_recognizers() {
  static const std::vector<Recognizer> all{
      {"en-US", "eng", "English (United States)"},
      {"zh-Hans-CN", "chi_sim", "Chinese (Simplified, China)"},
      {"zh-Hant-TW", "chi_tra", "Chinese (Traditional, Taiwan)"}};
  return all;
}

std::filesystem::path tessdata_folder() {
  for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tessdata"}) {
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::path(folder) / "eng.traineddata", ignored))
      return folder;
  }
  return {};
}

std::vector<Recognizer> installed_recognizers() {
  std::vector<Recognizer> installed;
  const std::filesystem::path folder = tessdata_folder();
  if (folder.empty()) return installed;
  for (const Recognizer& recognizer : known_recognizers()) {
    std::error_code ignored;
    if (std::filesystem::exists(folder / (recognizer.data + ".traineddata"), ignored))
      installed.push_back(recognizer);
  }
  return installed;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A well-formed language tag as the Language constructor accepts it:
// subtags of one to eight letters or digits, the first of letters.
bool well_formed_tag(std::string_view tag) {
  if (tag.empty()) return false;
  std::size_t start = 0;
  bool first = true;
  while (start <= tag.size()) {
    std::size_t end = tag.find('-', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view part = tag.substr(start, end - start);
    if (part.empty() || part.size() > 8) return false;
    for (char c : part) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      if (!letter && !(digit && !first)) return false;
    }
    first = false;
    start = end + 1;
  }
  return true;
}

// The recognizer for a tag, as Windows matches one: Chinese by script or
// region, any other language by its primary subtag.
std::optional<Recognizer> recognizer_for(std::string_view tag) {
  const std::string lower = lower_ascii(tag);
  const std::string primary = lower.substr(0, lower.find('-'));
  std::string data;
  if (primary == "en") {
    data = "eng";
  } else if (primary == "zh") {
    const bool traditional =
        lower.find("-hant") != std::string::npos || lower.find("-tw") != std::string::npos ||
        lower.find("-hk") != std::string::npos || lower.find("-mo") != std::string::npos;
    data = traditional ? "chi_tra" : "chi_sim";
  } else {
    return std::nullopt;
  }
  for (const Recognizer& recognizer : installed_recognizers()) {
    if (recognizer.data == data) return recognizer;
  }
  return std::nullopt;
}

// A Tesseract instance, deleted by the library that made it.
struct TesseractDeleter {
  void operator()(TessBaseAPI* api) const { standin::tesseract_library()->destroy(api); }
};
using TesseractHandle = std::unique_ptr<TessBaseAPI, TesseractDeleter>;

// Initialised Tesseract instances per data name: loading the data costs far
// more than a recognition, so an idle instance is kept for the next call.
class TesseractPool {
 public:
  TesseractHandle take(const std::string& data) {
    const standin::TesseractLibrary* tess = standin::tesseract_library();
    if (tess == nullptr) return nullptr;
    {
      std::lock_guard lock(mutex_);
      auto& idle = idle_[data];
      if (!idle.empty()) {
        auto api = std::move(idle.back());
        idle.pop_back();
        return api;
      }
    }
    TesseractHandle api(tess->create());
    if (!api) return nullptr;
    const std::string folder = tessdata_folder().string();
    if (tess->init(api.get(), folder.c_str(), data.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
      return nullptr;
    tess->set_variable(api.get(), "debug_file", "/dev/null");
    return api;
  }

  void give_back(const std::string& data, TesseractHandle api) {
    standin::tesseract_library()->clear(api.get());
    std::lock_guard lock(mutex_);
    auto& idle = idle_[data];
    if (idle.size() < 2) idle.push_back(std::move(api));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<TesseractHandle>> idle_;
};

TesseractPool& tesseract_pool() {
  static TesseractPool* pool = new TesseractPool;  // outlives every thread that recognises
  return *pool;
}

// Tesseract's UTF-8 text, freed by it.
std::string take_text(const standin::TesseractLibrary& tess, char* text) {
  std::string out = text == nullptr ? std::string() : std::string(text);
  if (text != nullptr) tess.delete_text(text);
  return out;
}

bool cancel_requested(void* token, int) {
  return static_cast<std::stop_token*>(token)->stop_requested();
}

class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(Recognizer recognizer) : recognizer_(std::move(recognizer)) {}

  std::optional<std::string> language_tag() const override { return recognizer_.tag; }
  std::optional<bool> left_to_right() const override { return true; }

  OcrResult<OcrRecognition> recognize(const OcrBitmap& bitmap, std::stop_token stop) override {
    if (auto fault = scripted_fault("OcrEngine.RecognizeAsync", stop))
      return std::unexpected(*fault);
    if (stop.stop_requested()) return std::unexpected(call_error(ocr_hresult::cancelled));
    const auto* decoded = dynamic_cast<const DecodedBitmap*>(&bitmap);
    if (decoded == nullptr) return std::unexpected(call_error(hresult::e_invalidarg));
    const standin::OcrImageFile& image = decoded->image();
    TesseractHandle api = tesseract_pool().take(recognizer_.data);
    if (!api) return std::unexpected(call_error(hresult::e_fail));
    const standin::TesseractLibrary& tess = *standin::tesseract_library();
    // Grey levels, as the engine reads them: the alpha byte plays no part.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
      const std::uint8_t* px = image.bgra.data() + i * 4;
      grey[i] = static_cast<std::uint8_t>((px[0] * 29u + px[1] * 150u + px[2] * 77u + 128u) >> 8);
    }
    // Tesseract splits each step of its network over a team of threads that
    // spin while they wait for one another. On these small images one thread
    // is as fast, and on a busy machine the spinning took the CPU the work
    // needed (a word took 4 s instead of 0.2): its loops run on this thread.
    omp_set_max_active_levels(0);
    tess.set_page_seg_mode(api.get(), tesseract::PSM_AUTO);
    tess.set_image(api.get(), grey.data(), static_cast<int>(image.width),
                   static_cast<int>(image.height), 1, static_cast<int>(image.width));
    tess.set_source_resolution(api.get(), 96);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancel_requested;
    monitor.cancel_this = &stop;
    const int status = tess.recognize(api.get(), &monitor);
    if (stop.stop_requested()) {
      tesseract_pool().give_back(recognizer_.data, std::move(api));
      return std::unexpected(call_error(ocr_hresult::cancelled));
    }
    if (status != 0) {
      tesseract_pool().give_back(recognizer_.data, std::move(api));
      return std::unexpected(call_error(hresult::e_fail));
    }
    OcrRecognition recognition = collect(tess, api.get());
    tesseract_pool().give_back(recognizer_.data, std::move(api));
    return recognition;
  }

 private:
  static OcrRecognition collect(const standin::TesseractLibrary& tess, TessBaseAPI* api) {
    OcrRecognition out;
    out.text = take_text(tess, tess.utf8_text(api));
    const std::unique_ptr<TessResultIterator, decltype(tess.delete_iterator)> it(
        tess.iterator(api), tess.delete_iterator);
    if (!it) return out;
    TessPageIterator* page = tess.page_iterator(it.get());
    int left = 0, top = 0, right = 0, bottom = 0;
    // A page without a block has no box for one.
    if (!tess.bounding_box(page, tesseract::RIL_BLOCK, &left, &top, &right, &bottom)) return out;
    tesseract::Orientation orientation{};
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    tess.orientation(page, &orientation, &direction, &order, &deskew);
    out.text_angle = static_cast<double>(deskew) * 180.0 / std::numbers::pi;
    do {
      if (tess.is_at_beginning_of(page, tesseract::RIL_TEXTLINE) || out.lines.empty())
        out.lines.emplace_back();
      std::string text = take_text(tess, tess.iterator_utf8_text(it.get(), tesseract::RIL_WORD));
      if (!tess.bounding_box(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      out.lines.back().words.push_back(
          OcrEngineWord{std::move(text), static_cast<float>(left), static_cast<float>(top),
                        static_cast<float>(right - left), static_cast<float>(bottom - top)});
    } while (tess.next(it.get(), tesseract::RIL_WORD));
    // The LSTM engine can box a line's first word to the end of the line
    // (often so for CJK), where the system's engine boxes each word
    // tightly: a word's box ends where the next word on its line begins.
    for (OcrEngineLine& line : out.lines) {
      for (std::size_t w = 0; w + 1 < line.words.size(); ++w) {
        OcrEngineWord& word = line.words[w];
        const float next = line.words[w + 1].x;
        if (word.x < next && word.x + word.width > next) word.width = next - word.x;
      }
    }
    return out;
  }

  Recognizer recognizer_;
};

}  // namespace

core::Result<OcrDecodedFile, OcrFileError> ocr_decode_image_file(std::string_view path,
                                                                 std::stop_token stop) {
  auto fail = [](OcrFileStep step, OcrCallError error) {
    return std::unexpected(OcrFileError{step, std::move(error)});
  };
  if (auto fault = scripted_fault("StorageFile.GetFileFromPathAsync", stop))
    return fail(OcrFileStep::get_file, *fault);
  const std::filesystem::path file{std::u8string(path.begin(), path.end())};
  std::error_code error;
  if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) {
    return fail(OcrFileStep::get_file, call_error(file_not_found));
  }
  if (auto fault = scripted_fault("StorageFile.OpenAsync", stop))
    return fail(OcrFileStep::open_stream, *fault);
  core::Result<std::string> bytes = standin::read_ocr_image_bytes(file);
  if (!bytes) return fail(OcrFileStep::open_stream, call_error(hresult::e_accessdenied));
  if (auto fault = scripted_fault("BitmapDecoder.CreateAsync", stop))
    return fail(OcrFileStep::create_decoder, *fault);
  core::Result<standin::OcrImageFile> image = standin::decode_ocr_image(*bytes);
  if (!image) return fail(OcrFileStep::create_decoder, call_error(wincodec_component_not_found));
  if (auto fault = scripted_fault("BitmapDecoder.GetSoftwareBitmapAsync", stop)) {
    return fail(OcrFileStep::get_software_bitmap, *fault);
  }
  OcrDecodedFile decoded;
  decoded.decoder_pixel_format = pixel_format_bgra8;
  decoded.decoder_alpha_mode = image->has_alpha ? alpha_mode_straight : alpha_mode_ignore;
  decoded.bitmap = std::make_shared<DecodedBitmap>(std::move(*image));
  return decoded;
}

OcrResult<std::shared_ptr<OcrEngine>> ocr_engine_for_user_profile_languages() {
  if (auto fault = scripted_fault("OcrEngine.TryCreateFromUserProfileLanguages"))
    return std::unexpected(*fault);
  for (const std::string& tag :
       standin::ocr_model(*standin::current_desktop()).profile_languages()) {
    if (std::optional<Recognizer> recognizer = recognizer_for(tag)) {
      return std::make_shared<TesseractEngine>(std::move(*recognizer));
    }
  }
  return std::unexpected(OcrCallError{0, {}});
}

core::Result<std::shared_ptr<OcrEngine>, OcrLanguageError> ocr_engine_for_language(
    std::string_view tag) {
  if (auto fault = scripted_fault("Language"))
    return std::unexpected(OcrLanguageError{OcrLanguageStep::language, *fault});
  if (!well_formed_tag(tag)) {
    return std::unexpected(
        OcrLanguageError{OcrLanguageStep::language, call_error(hresult::e_invalidarg)});
  }
  if (auto fault = scripted_fault("OcrEngine.TryCreateFromLanguage")) {
    return std::unexpected(OcrLanguageError{OcrLanguageStep::engine, *fault});
  }
  std::optional<Recognizer> recognizer = recognizer_for(tag);
  if (!recognizer)
    return std::unexpected(OcrLanguageError{OcrLanguageStep::engine, OcrCallError{0, {}}});
  return std::make_shared<TesseractEngine>(std::move(*recognizer));
}

OcrResult<std::vector<OcrRecognizerLanguage>> ocr_available_recognizer_languages() {
  if (auto fault = scripted_fault("OcrEngine.AvailableRecognizerLanguages"))
    return std::unexpected(*fault);
  std::vector<OcrRecognizerLanguage> languages;
  for (const Recognizer& recognizer : installed_recognizers()) {
    languages.push_back(OcrRecognizerLanguage{recognizer.tag, recognizer.display_name});
  }
  return languages;
}

// The size Windows answers.
std::uint32_t ocr_max_image_dimension() {
  return 2600;
}

}  // namespace platform
