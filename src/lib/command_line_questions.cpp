#include "src/lib/command_line_questions.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "src/lib/start_failure_message.h"
#include "src/platform/log_console.h"
#include "src/platform/message_box.h"
#include "src/windows_run_mode/launch_classification.h"

namespace velquist_lib {

namespace {

struct QuestionSwitch {
  std::string_view text;
  CommandLineQuestion question;
};

constexpr QuestionSwitch question_switches[] = {
    {"--help", CommandLineQuestion::help}, {"-h", CommandLineQuestion::help},
    {"/?", CommandLineQuestion::help},     {"--version", CommandLineQuestion::version},
    {"-V", CommandLineQuestion::version},
};

}  // namespace

std::optional<CommandLineQuestion> command_line_question(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    for (const QuestionSwitch& known : question_switches) {
      if (args[i] == known.text) return known.question;
    }
  }
  return std::nullopt;
}

std::string command_line_help_text(std::uint16_t ui_language) {
  const std::uint16_t primary = ui_language & primary_language_mask;
  if (primary == lang_chinese && is_traditional_chinese(ui_language)) {
    return "用法：velquist [選項] [連結或擴充套件檔案…]\n\n"
           "  --help, -h                  顯示此說明並結束\n"
           "  --version, -V               顯示版本並結束\n"
           "  --autostart                 以登入時自動啟動的方式啟動\n"
           "  --velquist-installer-exit   要求正在執行的 Vel Quist 結束（安裝程式使用）\n"
           "  velquist://…                本程式的連結，交給正在執行的 Vel Quist\n"
           "  <檔案>.velqext              審閱後安裝擴充功能套件\n\n"
           "其他參數會被忽略，並記錄在記錄檔中。";
  }
  if (primary == lang_chinese) {
    return "用法：velquist [选项] [链接或扩展包文件…]\n\n"
           "  --help, -h                  显示此帮助并退出\n"
           "  --version, -V               显示版本并退出\n"
           "  --autostart                 按登录时自动启动的方式启动\n"
           "  --velquist-installer-exit   请求正在运行的 Vel Quist 退出（安装程序使用）\n"
           "  velquist://…                本程序的链接，交给正在运行的 Vel Quist\n"
           "  <文件>.velqext              审阅后安装扩展包\n\n"
           "其他参数会被忽略，并记录在日志中。";
  }
  if (primary == lang_japanese) {
    return "使い方: velquist [オプション] [リンクまたは拡張機能パッケージ…]\n\n"
           "  --help, -h                  このヘルプを表示して終了します\n"
           "  --version, -V               バージョンを表示して終了します\n"
           "  --autostart                 サインイン時の自動起動として起動します\n"
           "  --velquist-installer-exit   実行中の Vel Quist に終了を求めます（インストーラー用）\n"
           "  velquist://…                このプログラムのリンク（実行中の Vel Quist に渡します）\n"
           "  <ファイル>.velqext          確認のうえ拡張機能パッケージをインストールします\n\n"
           "ほかの引数は無視され、ログに記録されます。";
  }
  if (primary == lang_korean) {
    return "사용법: velquist [옵션] [링크 또는 확장 패키지 파일…]\n\n"
           "  --help, -h                  이 도움말을 표시하고 종료합니다\n"
           "  --version, -V               버전을 표시하고 종료합니다\n"
           "  --autostart                 로그인 시 자동 시작처럼 시작합니다\n"
           "  --velquist-installer-exit   실행 중인 Vel Quist에 종료를 요청합니다(설치 "
           "프로그램용)\n"
           "  velquist://…                이 프로그램의 링크(실행 중인 Vel Quist에 전달합니다)\n"
           "  <파일>.velqext              검토 후 확장 패키지를 설치합니다\n\n"
           "다른 인수는 무시되며 로그에 기록됩니다.";
  }
  return "Usage: velquist [option] [link or extension package file...]\n\n"
         "  --help, -h                  Show this help and end\n"
         "  --version, -V               Show the version and end\n"
         "  --autostart                 Start as the system starts it at sign-in\n"
         "  --velquist-installer-exit   Ask a running Vel Quist to end (the installer's request)\n"
         "  velquist://...              A link of the program, handed to a running Vel Quist\n"
         "  <file>.velqext              Install an extension package, after its review\n\n"
         "Other arguments are ignored and named in the log.";
}

std::string command_line_version_text(std::string_view version, std::string_view revision,
                                      std::string_view build_mode) {
  std::string text = "Vel Quist " + std::string(version);
  if (!revision.empty() || !build_mode.empty()) {
    text += " (";
    text += revision;
    if (!revision.empty() && !build_mode.empty()) text += ", ";
    text += build_mode;
    text += ")";
  }
  return text;
}

std::vector<std::string> unknown_command_line_switches(const std::vector<std::string>& args) {
  std::vector<std::string> unknown;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg(args[i]);
    if (arg.size() < 2 || arg.front() != '-') continue;
    // A package file may be named anything, a leading hyphen included.
    if (windows_run_mode::is_package_file_argument(arg)) continue;
    if (arg == windows_run_mode::autostart_switch ||
        arg == windows_run_mode::installer_exit_argument)
      continue;
    if (std::any_of(std::begin(question_switches), std::end(question_switches),
                    [arg](const QuestionSwitch& known) { return known.text == arg; }))
      continue;
    unknown.emplace_back(arg);
  }
  return unknown;
}

void answer_command_line_question(const std::string& text) {
  if (platform::open_log_console().attached) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  namespace style = platform::message_box_style;
  platform::show_message_box(text, "Vel Quist", style::ok | style::icon_information);
}

}  // namespace velquist_lib
