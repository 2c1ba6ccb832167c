#include "src/commands/qr_detect_ipc.h"

#include <future>

#include "src/managed_image/managed_image_decode_lease.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/qr_detection/qr_detection.h"

namespace velquist_lib::commands::qr_detect {

namespace {

namespace mi = commands::managed_image;

struct QrDetectContext {
  const mi::ManagedImageStore* store = nullptr;
};

struct QrDetectArgs {
  mi::ManagedImageHandle handle;
};
shell::ArgStatus read_args(const shell::ArgReader& in, QrDetectArgs& args) {
  return in.read({{"handle", args.handle}});
}

void fail_with(const shell::Reply& reply, mi::ManagedImageErrorCode code,
               mi::ManagedImageStage stage, std::string_view cause) {
  reply.respond(core::Result<core::Json, core::Json>(
      std::unexpected(to_json(mi::new_managed_image_error(code, stage, cause)))));
}

void detect(const mi::ManagedImageStore* store, const QrDetectArgs& args,
            const shell::Reply& reply) {
  if (store == nullptr)
    return fail_with(reply, mi::ManagedImageErrorCode::registry_unavailable,
                     mi::ManagedImageStage::decode_queue, "managed image store is not available");
  std::promise<core::Result<mi::ManagedImageDecodeAccess, mi::ManagedImageError>> granted;
  auto ready = granted.get_future();
  mi::await_managed_image_decode(*store, args.handle,
                                 [&granted](auto access) { granted.set_value(std::move(access)); });
  auto access = ready.get();
  if (!access)
    return reply.respond(
        core::Result<core::Json, core::Json>(std::unexpected(to_json(access.error()))));
  // The lease and the slot go back before the answer, whatever happened.
  std::optional<mi::ManagedImageDecodeAccess> held(std::move(*access));
  core::Result<std::vector<qr_detection::QrCodeDetection>, std::string> found =
      std::unexpected(std::string());
  try {
    found = qr_detection::detect_qr_code(held->lease.content_path(),
                                         commands::ocr_shared::ocr_temp_folder());
  } catch (...) {
    held.reset();
    return fail_with(reply, mi::ManagedImageErrorCode::registry_unavailable,
                     mi::ManagedImageStage::decode_queue, "QR decode worker failed");
  }
  held.reset();
  if (!found)
    return fail_with(reply, mi::ManagedImageErrorCode::invalid_image, mi::ManagedImageStage::read,
                     "managed image could not be decoded for QR detection");
  core::Json list = core::Json::array();
  for (const auto& detection : *found) list.push_back(qr_detection::to_json(detection));
  reply(std::move(list));
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<QrDetectContext>("qr_detect")
      .resolved_by([](shell::App& app) -> core::Result<QrDetectContext> {
        return QrDetectContext{shell::registered<mi::ManagedImageStore>(app).value_or(nullptr)};
      })
      .later_row<QrDetectArgs>("qr_detect", shell::RunsOn::blocking_pool,
                               [](QrDetectContext& context, QrDetectArgs args, shell::Reply reply) {
                                 detect(context.store, args, reply);
                               })
      .done();
}

}  // namespace velquist_lib::commands::qr_detect
