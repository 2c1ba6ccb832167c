#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"

// What the shell does for the user with a path or a program: show an item in
// the file manager, open a folder with its default handler, start a program
// as a process of its own. Windows: SHOpenFolderAndSelectItems,
// ShellExecuteExW and CreateProcessW. Stand-in: `xdg-open` when a desktop
// session exists (DISPLAY or WAYLAND_DISPLAY), otherwise the request is only
// recorded, so tests see what would have opened.
namespace platform {

// Shows the folder holding `item` with the item selected. Any thread.
core::Status reveal_in_file_manager(const std::filesystem::path& item);

// Opens a folder or a file with the user's default handler. Any thread.
core::Status open_with_default_handler(const std::filesystem::path& target);

// Opens a link (a web page, a mail address, ...) with the handler the system
// registered for its scheme; the failure is the system's text. Windows:
// ShellExecuteExW with the default verb. The stand-in records the link
// ({"op": "open_url", "url": ...}, with "browser": the default browser's
// executable for http and https) and has handlers for http and https (the
// desktop's default browser, while it has one), mailto and tel only: any
// other scheme fails as Windows does without one (ERROR_NO_ASSOCIATION).
// Any thread.
core::Status open_url_with_default_handler(std::string_view url);

// Opens a link with the named program (a browser's executable or its name
// on the search path) instead of the scheme's handler: the link is the
// program's one argument, never read by a shell. Windows: ShellExecuteExW on
// the program with the quoted link as its parameters. The stand-in records
// {"op": "open_url", "url": ..., "with": program} and, in a desktop session,
// starts the program with the link. Any thread.
core::Status open_url_with_program(std::string_view url, std::string_view program);

// Opens a folder in the file manager as a folder ("explore" on the folder
// class), whatever handler its path would otherwise get. Any thread.
core::Status explore_folder(const std::filesystem::path& folder);

// Starts `program` with `args` (element 0 is the program path as the new
// process sees it) as a process that outlives this one. Any thread.
core::Status start_detached_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);

// Starts a downloaded installer with `arguments`: an ".msi" (any case)
// through the system's installer ("msiexec.exe /i {path}", then the
// arguments), anything else as the program itself. Windows: CreateProcessW.
// The stand-in has no Windows installer to run: it records {"op": "install",
// "path": ..., "arguments": [...]} and starts nothing. Any thread.
core::Status start_installer(const std::filesystem::path& installer,
                             const std::vector<std::string>& arguments);

// Stand-in test support: the open requests this process made, oldest first,
// each {"op": "reveal" | "open" | "explore", "path": ...}, {"op": "open_url", "url": ...,
// "browser"? | "with"?} or {"op": "install", "path": ..., "arguments": [...]}; they
// are also appended, one JSON line each, to "opener-requests.jsonl" under the stand-in root so a
// test outside the process can read them. Windows: always empty.
std::vector<core::Json> standin_open_requests();

}  // namespace platform
