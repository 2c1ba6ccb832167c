#include "src/lib/start_failure_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/platform/webview_runtime_missing.h"

namespace velquist_lib {
namespace {

TEST(StartFailureMessage, OnlyAMissingWebviewRuntimeGetsABox) {
  const std::string missing(platform::webview_runtime_missing_text);
  struct Case {
    std::string build_error;
    bool box;
  };
  const Case cases[] = {
      {"create main window: start the browser runtime: " + missing, true},
      {missing, true},
      {"create main window: start the browser runtime: chromium exited", false},
      {"client storage paths unavailable: no local data root", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto message = start_failure_message(c.build_error);
    EXPECT_EQ(message.has_value(), c.box) << c.build_error;
    if (!message) continue;
    EXPECT_EQ(message->caption, "Vel Quist");
    EXPECT_EQ(message->text,
              "Vel Quist could not start: " + missing + ".\n\nReason: " + c.build_error);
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
