#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// The user's profile languages, the ones TryCreateFromUserProfileLanguages
// tries in order (BCP-47 tags; "en-US" unless a test sets others). Which
// recognizers exist is Tesseract's installed language data. Failures and
// latencies come from the fault table under the WinRT calls' names:
// "StorageFile.GetFileFromPathAsync", "StorageFile.OpenAsync",
// "BitmapDecoder.CreateAsync", "BitmapDecoder.GetSoftwareBitmapAsync",
// "Language", "OcrEngine.TryCreateFromUserProfileLanguages",
// "OcrEngine.TryCreateFromLanguage", "OcrEngine.RecognizeAsync",
// "OcrEngine.AvailableRecognizerLanguages".
class OcrModel final : public DesktopModule {
 public:
  explicit OcrModel(Desktop& desktop);

  void set_profile_languages(std::vector<std::string> tags);
  std::vector<std::string> profile_languages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> profile_languages_{"en-US"};  // guarded by mutex_
};

OcrModel& ocr_model(Desktop& desktop);

}  // namespace platform::standin
