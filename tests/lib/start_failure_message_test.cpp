#include "src/lib/start_failure_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/platform/webview_runtime_missing.h"

namespace velquist_lib {
namespace {

// A missing runtime gets its box in the person's language, with where the
// runtime comes from and the build's error; other build errors get none.
TEST(StartFailureMessage, OnlyAMissingWebviewRuntimeGetsABoxSayingWhereTheRuntimeComesFrom) {
  const std::string missing(platform::webview_runtime_missing_text);
  struct Case {
    std::uint16_t language;
    std::string build_error;
    std::string opening;  // empty: no box
  };
  const std::string error = "create main window: start the browser runtime: " + missing;
  const Case cases[] = {
      {0x0409, error, "Vel Quist could not start: Windows has no Microsoft Edge WebView2 Runtime"},
      {0x0409, missing,
       "Vel Quist could not start: Windows has no Microsoft Edge WebView2 Runtime"},
      {0x0804, error, "Vel Quist 无法启动：Windows 中没有 Microsoft Edge WebView2 运行时"},
      {0x0404, error, "Vel Quist 無法啟動：Windows 中沒有 Microsoft Edge WebView2 執行階段"},
      {0x0411, error, "Vel Quist を起動できません。"},
      {0x0412, error, "Vel Quist를 시작할 수 없습니다."},
      {0x040C, error, "Vel Quist could not start: Windows has no Microsoft Edge WebView2 Runtime"},
      {0x0409, "create main window: start the browser runtime: chromium exited", ""},
      {0x0409, "client storage paths unavailable: no local data root", ""},
      {0x0409, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build_error + " " + std::to_string(c.language));
    const auto message = start_failure_message(c.language, c.build_error);
    EXPECT_EQ(message.has_value(), !c.opening.empty());
    if (!message) continue;
    EXPECT_EQ(message->caption, "Vel Quist");
    EXPECT_EQ(message->text.rfind(c.opening, 0), 0u) << message->text;
    EXPECT_NE(message->text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::string::npos);
    EXPECT_TRUE(message->text.ends_with(c.build_error)) << message->text;
  }
}

// A data folder that cannot be written gets its box in the person's language,
// with the folder and the system's error.
TEST(StartFailureMessage, AnUnusableDataFolderIsToldInThePersonsLanguage) {
  struct Case {
    std::uint16_t language;
    std::string opening;
  };
  const Case cases[] = {
      {0x0409, "Vel Quist could not start: it cannot write to its data folder."},
      {0x0809, "Vel Quist could not start: it cannot write to its data folder."},
      {0x0804, "Vel Quist 无法启动：无法写入它的数据文件夹。"},
      {0x0404, "Vel Quist 無法啟動：無法寫入它的資料資料夾。"},
      {0x0C04, "Vel Quist 無法啟動：無法寫入它的資料資料夾。"},
      {0x0411, "Vel Quist を起動できません。"},
      {0x0412, "Vel Quist를 시작할 수 없습니다."},
      {0x040C, "Vel Quist could not start: it cannot write to its data folder."},
  };
  const std::string reason =
      "client storage paths unavailable: create storage profile product root /home/a/b: "
      "Read-only file system (os error 30)";
  for (const Case& c : cases) {
    const StartFailureMessage message = data_folder_failure_message(c.language, reason);
    EXPECT_EQ(message.caption, "Vel Quist");
    EXPECT_EQ(message.text.rfind(c.opening, 0), 0u) << c.language << ": " << message.text;
    EXPECT_NE(message.text.find("/home/a/b: Read-only file system (os error 30)"),
              std::string::npos)
        << message.text;
  }
}

TEST(StartFailureMessage, OnlyTheBrowsersUnopenableLockIsADataFolderBuildError) {
  EXPECT_TRUE(is_data_folder_build_error(
      "setup failed: create main window: start the browser runtime: cannot open webview "
      "user-data lock /x/velquist-webview.lock: Read-only file system"));
  EXPECT_FALSE(is_data_folder_build_error(
      "create main window: the webview user-data folder is in use by another process: /x"));
  EXPECT_FALSE(is_data_folder_build_error("create main window: chromium exited"));
}

}  // namespace
}  // namespace velquist_lib
