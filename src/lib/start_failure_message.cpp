#include "src/lib/start_failure_message.h"

#include "src/client_kv_store/store_files.h"
#include "src/platform/message_box.h"
#include "src/platform/webview_runtime_missing.h"
#include "src/platform/webview_user_data.h"

namespace velquist_lib {

StartFailureMessage data_folder_failure_message(std::uint16_t ui_language,
                                                std::string_view reason) {
  // The reason names the folder and the system's error, what the person needs to mend it.
  const std::string cause(reason);
  const std::uint16_t primary = ui_language & primary_language_mask;
  std::string text;
  if (primary == lang_chinese && is_traditional_chinese(ui_language)) {
    text =
        "Vel Quist "
        "無法啟動：無法寫入它的資料資料夾。請釋放磁碟空間，或確認該資料夾可寫入，然後再次啟動。\n\n"
        "原因：";
  } else if (primary == lang_chinese) {
    text =
        "Vel Quist "
        "无法启动：无法写入它的数据文件夹。请释放磁盘空间，或确认该文件夹可写入，然后再次启动。\n\n"
        "原因：";
  } else if (primary == lang_japanese) {
    text =
        "Vel Quist を起動できません。データ "
        "フォルダーに書き込めません。ディスクの空き容量を増やすか、フォルダーに書き込めることを確認"
        "してから、もう一度起動してください。\n\n理由: ";
  } else if (primary == lang_korean) {
    text =
        "Vel Quist를 시작할 수 없습니다. 데이터 폴더에 쓸 수 없습니다. 디스크 공간을 확보하거나 "
        "폴더에 쓸 수 있는지 확인한 다음 다시 시작하세요.\n\n원인: ";
  } else {
    text =
        "Vel Quist could not start: it cannot write to its data folder. Free some disk space or "
        "make sure the folder can be written to, then start Vel Quist again.\n\nReason: ";
  }
  return StartFailureMessage{.text = text + cause, .caption = "Vel Quist"};
}

bool is_data_folder_build_error(std::string_view build_error) {
  // The webview's lock in the data folder, or the stores' folder inside it.
  return build_error.find(platform::webview_user_data_lock_unavailable_text) !=
             std::string_view::npos ||
         build_error.find(client_kv_store::create_config_dir_failure_text) !=
             std::string_view::npos;
}

std::optional<StartFailureMessage> start_failure_message(std::string_view build_error) {
  if (build_error.find(platform::webview_runtime_missing_text) == std::string_view::npos)
    return std::nullopt;
  return StartFailureMessage{
      .text = "Vel Quist could not start: " + std::string(platform::webview_runtime_missing_text) +
              ".\n\nReason: " + std::string(build_error),
      .caption = "Vel Quist",
  };
}

void show_start_failure_message(const StartFailureMessage& message) {
  namespace style = platform::message_box_style;
  platform::show_message_box(
      message.text, message.caption,
      style::ok | style::icon_error | style::set_foreground | style::topmost);
}

}  // namespace velquist_lib
