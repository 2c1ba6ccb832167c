#include "src/extension_data_download/download_exchange.h"

#include <utility>

namespace velquist_lib::commands::extension_data_download {

core::Result<std::shared_ptr<DownloadExchange>, http::TransferError> DownloadExchange::open(
    http::TransferEngine& engine, http::TransferRequest request) {
  auto shared = std::make_shared<Shared>();
  engine.begin(std::move(request),
               [shared](std::shared_ptr<http::Transfer> transfer,
                        core::Result<http::ResponseHead, http::TransferError> head) {
                 std::lock_guard guard(shared->lock);
                 shared->transfer = std::move(transfer);
                 shared->head = std::move(head);
                 shared->changed.notify_all();
               });
  std::unique_lock guard(shared->lock);
  shared->changed.wait(guard, [&] { return shared->head.has_value(); });
  if (!*shared->head) {
    auto error = std::move(shared->head->error());
    if (shared->transfer) shared->transfer->cancel();
    return core::fail(std::move(error));
  }
  http::ResponseHead head = std::move(**shared->head);
  guard.unlock();
  return std::shared_ptr<DownloadExchange>(new DownloadExchange(shared, std::move(head)));
}

DownloadExchange::~DownloadExchange() {
  cancel();
}

std::optional<ChunkOutcome> DownloadExchange::next_chunk(std::chrono::milliseconds limit) {
  std::shared_ptr<http::Transfer> transfer;
  {
    std::lock_guard guard(shared_->lock);
    if (!shared_->asked && !shared_->chunk) {
      shared_->asked = true;
      transfer = shared_->transfer;
    }
  }
  // Asked outside the lock: a block that is ready arrives on this thread.
  if (transfer) {
    transfer->read([shared = shared_](ChunkOutcome outcome) {
      std::lock_guard guard(shared->lock);
      shared->chunk = std::move(outcome);
      shared->asked = false;
      shared->changed.notify_all();
    });
  }
  std::unique_lock guard(shared_->lock);
  if (!shared_->changed.wait_for(guard, limit, [&] { return shared_->chunk.has_value(); }))
    return std::nullopt;
  auto out = std::move(shared_->chunk);
  shared_->chunk.reset();
  return out;
}

void DownloadExchange::cancel() {
  std::shared_ptr<http::Transfer> transfer;
  {
    std::lock_guard guard(shared_->lock);
    transfer = shared_->transfer;
  }
  if (transfer) transfer->cancel();
}

}  // namespace velquist_lib::commands::extension_data_download
