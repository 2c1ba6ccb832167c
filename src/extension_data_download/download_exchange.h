#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/platform/http_client.h"

// One exchange of the HTTP port made waitable for a caller on its own
// thread: the head waited for in full, the body a block at a time with a
// time limit so the caller can look at other things between blocks.
namespace velquist_lib::commands::extension_data_download {

namespace http = platform::http;

using ChunkOutcome = core::Result<std::optional<std::string>, http::TransferError>;

class DownloadExchange {
 public:
  // Sends the request and waits for its head.
  static core::Result<std::shared_ptr<DownloadExchange>, http::TransferError> open(
      http::TransferEngine& engine, http::TransferRequest request);
  ~DownloadExchange();

  const http::ResponseHead& head() const { return head_; }
  // The next block (none at the end), or nothing yet when `limit` passed;
  // a block asked for and not yet come stays asked for.
  std::optional<ChunkOutcome> next_chunk(std::chrono::milliseconds limit);
  // Drops the exchange and its body unread.
  void cancel();

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock.
    std::optional<core::Result<http::ResponseHead, http::TransferError>> head;
    std::shared_ptr<http::Transfer> transfer;
    std::optional<ChunkOutcome> chunk;
    bool asked = false;
  };
  explicit DownloadExchange(std::shared_ptr<Shared> shared, http::ResponseHead head)
      : shared_(std::move(shared)), head_(std::move(head)) {}

  std::shared_ptr<Shared> shared_;
  http::ResponseHead head_;
};

}  // namespace velquist_lib::commands::extension_data_download
