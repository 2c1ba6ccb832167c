#include "src/lib/start_failure_message.h"

#include "src/client_kv_store/store_files.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/message_box.h"
#include "src/platform/webview_runtime_missing.h"
#include "src/platform/webview_user_data.h"

namespace velquist_lib {

namespace {

// One text in each language the program ships, the reason's label last.
struct ShippedTexts {
  std::string_view english;
  std::string_view simplified_chinese;
  std::string_view traditional_chinese;
  std::string_view japanese;
  std::string_view korean;
};

std::string_view in_language(std::uint16_t ui_language, const ShippedTexts& texts) {
  const std::uint16_t primary = ui_language & primary_language_mask;
  if (primary == lang_chinese && is_traditional_chinese(ui_language))
    return texts.traditional_chinese;
  if (primary == lang_chinese) return texts.simplified_chinese;
  if (primary == lang_japanese) return texts.japanese;
  if (primary == lang_korean) return texts.korean;
  return texts.english;
}

constexpr ShippedTexts data_folder_texts{
    "Vel Quist could not start: it cannot write to its data folder. Free some disk space or "
    "make sure the folder can be written to, then start Vel Quist again.\n\nReason: ",
    "Vel Quist "
    "无法启动：无法写入它的数据文件夹。请释放磁盘空间，或确认该文件夹可写入，然后再次启动。\n\n"
    "原因：",
    "Vel Quist "
    "無法啟動：無法寫入它的資料資料夾。請釋放磁碟空間，或確認該資料夾可寫入，然後再次啟動。\n\n"
    "原因：",
    "Vel Quist を起動できません。データ "
    "フォルダーに書き込めません。ディスクの空き容量を増やすか、フォルダーに書き込めることを確認"
    "してから、もう一度起動してください。\n\n理由: ",
    "Vel Quist를 시작할 수 없습니다. 데이터 폴더에 쓸 수 없습니다. 디스크 공간을 확보하거나 "
    "폴더에 쓸 수 있는지 확인한 다음 다시 시작하세요.\n\n원인: ",
};

// The runtime comes from Microsoft; the page names the Evergreen installer.
constexpr ShippedTexts runtime_missing_texts{
    "Vel Quist could not start: Windows has no Microsoft Edge WebView2 Runtime, which Vel Quist "
    "shows its windows with. Install the Evergreen WebView2 Runtime from Microsoft ("
    "https://developer.microsoft.com/microsoft-edge/webview2/), then start Vel Quist "
    "again.\n\nReason: ",
    "Vel Quist 无法启动：Windows 中没有 Microsoft Edge WebView2 运行时，Vel Quist "
    "需要它来显示窗口。请从 Microsoft 安装 Evergreen WebView2 运行时（"
    "https://developer.microsoft.com/microsoft-edge/webview2/），然后再次启动 Vel Quist。\n\n"
    "原因：",
    "Vel Quist 無法啟動：Windows 中沒有 Microsoft Edge WebView2 執行階段，Vel Quist "
    "需要它來顯示視窗。請從 Microsoft 安裝 Evergreen WebView2 執行階段（"
    "https://developer.microsoft.com/microsoft-edge/webview2/），然後再次啟動 Vel Quist。\n\n"
    "原因：",
    "Vel Quist を起動できません。ウィンドウの表示に必要な Microsoft Edge WebView2 "
    "ランタイムが Windows にありません。Microsoft から Evergreen WebView2 ランタイム ("
    "https://developer.microsoft.com/microsoft-edge/webview2/) "
    "をインストールしてから、もう一度起動してください。\n\n理由: ",
    "Vel Quist를 시작할 수 없습니다. 창을 표시하는 데 필요한 Microsoft Edge WebView2 런타임이 "
    "Windows에 없습니다. Microsoft에서 Evergreen WebView2 런타임("
    "https://developer.microsoft.com/microsoft-edge/webview2/)을 설치한 다음 다시 "
    "시작하세요.\n\n원인: ",
};

}  // namespace

StartFailureMessage data_folder_failure_message(std::uint16_t ui_language,
                                                std::string_view reason) {
  // The reason names the folder and the system's error, what the person needs to mend it.
  return StartFailureMessage{
      .text = std::string(in_language(ui_language, data_folder_texts)) + std::string(reason),
      .caption = "Vel Quist"};
}

bool is_data_folder_build_error(std::string_view build_error) {
  // The webview's lock in the data folder, the stores' folder inside it, or
  // the folder the system keeps the user's named objects in.
  return build_error.find(platform::webview_user_data_lock_unavailable_text) !=
             std::string_view::npos ||
         build_error.find(client_kv_store::create_config_dir_failure_text) !=
             std::string_view::npos ||
         build_error.find(platform::named_object_store_failure_text) != std::string_view::npos;
}

std::optional<StartFailureMessage> start_failure_message(std::uint16_t ui_language,
                                                         std::string_view build_error) {
  if (build_error.find(platform::webview_runtime_missing_text) == std::string_view::npos)
    return std::nullopt;
  return StartFailureMessage{
      .text =
          std::string(in_language(ui_language, runtime_missing_texts)) + std::string(build_error),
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
