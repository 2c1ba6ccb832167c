// libexttextcat's n-gram fingerprints from Debian's data package: a
// well-kept detector whose models ship as a system package. Only the
// languages people here mostly translate from are loaded; with all of its
// models short phrases land on near neighbours (French as Haitian).
#include "src/platform/language_detection.h"

#include <libexttextcat/textcat.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "src/core/utf.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

namespace {

constexpr std::string_view models_dir = "/usr/share/libexttextcat/";

struct Model {
  std::string_view file;
  std::string_view tag;
};

// Most likely first: the classifier's threshold rises faster.
constexpr std::array<Model, 20> models{{
    {"en.lm", "en"}, {"zh-Hans.lm", "zh-Hans"}, {"zh-Hant.lm", "zh-Hant"}, {"ja.lm", "ja"},
    {"ko.lm", "ko"}, {"fr.lm", "fr"},           {"de.lm", "de"},           {"es.lm", "es"},
    {"pt.lm", "pt"}, {"it.lm", "it"},           {"ru.lm", "ru"},           {"nl.lm", "nl"},
    {"pl.lm", "pl"}, {"tr.lm", "tr"},           {"uk.lm", "uk"},           {"vi.lm", "vi"},
    {"th.lm", "th"}, {"ar.lm", "ar"},           {"sv.lm", "sv"},           {"id.lm", "id"},
}};

// The classifier reads its model list from a file, kept under the stand-in
// root and written when it is not there.
core::Result<std::filesystem::path> model_list() {
  const std::filesystem::path folder = standin::standin_root() / "language-detection";
  const std::filesystem::path path = folder / "models.conf";
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  std::filesystem::create_directories(folder, error);
  std::ofstream out(path, std::ios::trunc);
  for (const Model& model : models) out << model.file << ' ' << model.tag << '\n';
  if (!out.flush()) return core::fail("write language model list " + path.string());
  return path;
}

// Reading the twenty models takes milliseconds, so the classifier is made
// once and kept; a classification writes into it, so one runs at a time.
class KeptClassifier {
 public:
  ~KeptClassifier() {
    if (handle_ != nullptr) textcat_Done(handle_);
  }

  core::Result<std::string> classify(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    TRY(read_models());
    return std::string(textcat_Classify(handle_, utf8.data(), utf8.size()));
  }

  void prepare() {
    std::lock_guard lock(mutex_);
    (void)read_models();
  }

 private:
  // Under mutex_.
  core::Status read_models() {
    if (handle_ != nullptr) return {};
    const auto list = TRY(model_list());
    handle_ = special_textcat_Init(list.c_str(), std::string(models_dir).c_str());
    if (handle_ == nullptr)
      return core::fail("language detection models cannot be read from " + std::string(models_dir));
    // Any length: a short phrase still gets its best guess.
    textcat_SetProperty(handle_, TCPROP_MINIMUM_DOCUMENT_SIZE, 1);
    return {};
  }

  std::mutex mutex_;
  void* handle_ = nullptr;  // guarded by mutex_; none until the models were read
};

KeptClassifier& kept_classifier() {
  static KeptClassifier classifier;
  return classifier;
}

}  // namespace

core::Result<std::u16string> compose_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* composer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return core::fail(std::string("NFC normaliser: ") + u_errorName(status));
  const std::u16string source = core::utf8_to_utf16(text);
  std::u16string out(source.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length =
        unorm2_normalize(composer, reinterpret_cast<const UChar*>(source.data()),
                         static_cast<int32_t>(source.size()), reinterpret_cast<UChar*>(out.data()),
                         static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status))
      return core::fail(std::string("NFC normalisation: ") + u_errorName(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return core::fail(std::string("NFC normalisation: the text kept growing"));
}

core::Result<std::string> recognize_text_language(std::u16string_view text) {
  const std::string answer = TRY(kept_classifier().classify(core::utf16_to_utf8_lossy(text)));
  // "[fr][it]": the best first; "UNKNOWN" or "SHORT" names none.
  if (!answer.starts_with('[')) return std::string();
  const std::size_t end = answer.find(']');
  return end == std::string::npos ? std::string() : answer.substr(1, end - 1);
}

void prepare_language_detector() {
  kept_classifier().prepare();
  UErrorCode status = U_ZERO_ERROR;
  (void)unorm2_getNFCInstance(&status);
}

}  // namespace platform
