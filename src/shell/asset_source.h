#pragma once

#include <map>
#include <string>
#include <string_view>

#include "src/platform/webview.h"

namespace shell {

// Answers the page-scheme requests of the application origin. The program
// supplies its embedded asset table; respond() runs on the webview port's
// page threads, for several requests at once, so it must be safe to call
// from several threads together and must not block for long.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual platform::PageResponse respond(const platform::PageRequest& request) const = 0;
};

// The path of a URL on the application origin: "/a/b.js" for
// "http://host/a/b.js?x#y"; "/" when there is none.
std::string request_path(std::string_view url);

// Assets held in memory by path. "/" serves "/index.html"; a missing path is a
// 404. Filled before the app is built, read-only afterwards.
class MemoryAssetSource final : public AssetSource {
 public:
  void add(std::string path, std::string mime_type, std::string body,
           platform::HttpHeaders extra_headers = {});
  platform::PageResponse respond(const platform::PageRequest& request) const override;

 private:
  struct Asset {
    std::string mime_type;
    std::string body;
    platform::HttpHeaders extra_headers;
  };
  std::map<std::string, Asset, std::less<>> assets_;
};

}  // namespace shell
