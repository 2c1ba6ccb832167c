#include "src/commands/site_icon_cache_ipc.h"

#include <memory>
#include <string>
#include <utility>

#include "src/desktop_app_identity/storage_roots.h"
#include "src/shell/app.h"
#include "src/site_icon_cache/site_icon_fetch.h"
#include "src/site_icon_cache/site_icon_requests.h"
#include "src/site_icon_cache/site_icon_store.h"

namespace velquist_lib::commands::site_icon_cache {

namespace {

namespace sic = velquist_lib::site_icon_cache;
namespace hc = platform::http;

// One HTTP engine for the app's icon downloads, started with the family.
struct SiteIconContext {
  shell::App* app = nullptr;
  std::shared_ptr<hc::TransferEngine> engine;
  std::string engine_error;
};

struct CancelArgs {
  std::string request_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, CancelArgs& args) {
  return in.read({{"requestId", args.request_id}});
}

struct FetchArgs {
  sic::SiteIconFetchRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FetchArgs& args) {
  return in.read({{"requestId", args.request.request_id},
                  {"url", args.request.url},
                  {"timeoutMs", args.request.timeout_ms}});
}

struct StoreArgs {
  std::string cache_key;
  std::string data_url;
};
shell::ArgStatus read_args(const shell::ArgReader& in, StoreArgs& args) {
  return in.read({{"cacheKey", args.cache_key}, {"dataUrl", args.data_url}});
}

using Context = SiteIconContext;
constexpr shell::RunsOn task = shell::RunsOn::runtime;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("site_icon_cache")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        Context context{&app, nullptr, {}};
        if (auto engine = hc::TransferEngine::start({}, "vq-site-icons")) {
          context.engine = std::move(*engine);
        } else {
          context.engine_error = std::move(engine).error();
        }
        return context;
      })
      .row<shell::NoArgs>(
          "site_icon_cache_prepare", task,
          [](Context& context, shell::NoArgs) -> core::Result<core::Json> {
            return core::Json(sic::prepare_site_icon_request(context.app->runtime()));
          })
      .later_row<CancelArgs>("site_icon_cache_cancel", task,
                             [](Context&, CancelArgs args, shell::Reply reply) {
                               sic::cancel_site_icon_request(
                                   args.request_id, [reply] { reply(core::Json(nullptr)); });
                             })
      .later_row<FetchArgs>(
          "site_icon_cache_fetch", task,
          [](Context& context, FetchArgs args, shell::Reply reply) {
            sic::fetch_site_icon(context.engine.get(), context.engine_error, context.app->runtime(),
                                 std::move(args.request), [reply](auto fetched) {
                                   if (!fetched)
                                     return reply.respond(core::fail(fetched.error().record));
                                   reply.respond(sic::to_json(*fetched));
                                 });
          })
      .row<StoreArgs>("site_icon_cache_store", task,
                      [](Context&, StoreArgs args) -> core::Result<core::Json, core::Json> {
                        auto stored = sic::store_site_icon(
                            [] { return desktop_app_identity::resolve_cache_objects_dir(); },
                            args.cache_key, args.data_url);
                        if (!stored) return core::fail(std::move(stored).error().record);
                        return sic::to_json(*stored);
                      })
      .done();
}

}  // namespace velquist_lib::commands::site_icon_cache
