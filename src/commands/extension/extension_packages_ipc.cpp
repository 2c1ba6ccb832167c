#include "src/commands/extension/extension_packages_ipc.h"

#include <string>

#include "src/extension_packages/install_finalize.h"
#include "src/extension_packages/install_transactions.h"
#include "src/extension_packages/installed_extensions.h"
#include "src/extension_packages/local_file_reads.h"
#include "src/extension_packages/package_intake.h"
#include "src/extension_packages/prepared_installs.h"

namespace velquist_lib::commands::extension::extension_packages {

namespace {

using Context = ExtensionStorageContext;
using RecordReply = core::Result<core::Json, core::Json>;

RecordReply with_record(core::Result<core::Json, ExtensionInstallError> result) {
  if (!result) return core::fail(to_json(result.error()));
  return std::move(*result);
}

struct PathArgs {
  std::string path;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PathArgs& args) {
  return in.read({{"path", args.path}});
}

struct DirArgs {
  std::string dir;
};
shell::ArgStatus read_args(const shell::ArgReader& in, DirArgs& args) {
  return in.read({{"dir", args.dir}});
}

struct TempIdArgs {
  std::string temp_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, TempIdArgs& args) {
  return in.read({{"tempId", args.temp_id}});
}

struct LocaleArgs {
  std::string temp_id;
  std::string lang;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LocaleArgs& args) {
  return in.read({{"tempId", args.temp_id}, {"lang", args.lang}});
}

struct FinalizeCall {
  FinalizeArgs args;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FinalizeCall& call) {
  FinalizeArgs& args = call.args;
  return in.read({{"tempId", args.temp_id},
                  {"scope", args.scope},
                  {"localId", args.local_id},
                  {"isUpdate", args.is_update},
                  {"permissionExpansionConfirmed", args.permission_expansion_confirmed}});
}

struct TransactionCall {
  TransactionArgs args;
};
shell::ArgStatus read_args(const shell::ArgReader& in, TransactionCall& call) {
  TransactionArgs& args = call.args;
  return in.read(
      {{"transactionId", args.transaction_id}, {"scope", args.scope}, {"localId", args.local_id}});
}

struct ExternalFileArgs {
  std::string scope;
  std::string local_id;
  std::string file_name;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ExternalFileArgs& args) {
  return in.read({{"scope", args.scope}, {"localId", args.local_id}, {"fileName", args.file_name}});
}

struct InstanceArgs {
  ExtensionInstance instance;
};
shell::ArgStatus read_args(const shell::ArgReader& in, InstanceArgs& args) {
  return in.read({{"origin", args.instance.origin},
                  {"localId", args.instance.local_id},
                  {"suffix", args.instance.suffix}});
}

struct PackageArgs {
  std::string origin;
  std::string local_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PackageArgs& args) {
  return in.read({{"origin", args.origin}, {"localId", args.local_id}});
}

constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("extension_packages")
      .row<PathArgs>("extension_install_from_file", pool,
                     [](Context& context, PathArgs args) {
                       return extension_install_from_file(context, args.path);
                     })
      .row<PathArgs>(
          "extension_inspect_package_file", pool,
          [](Context&, PathArgs args) { return extension_inspect_package_file(args.path); })
      .row<TempIdArgs>("extension_discard_temp_install", pool,
                       [](Context& context, TempIdArgs args) {
                         return extension_discard_temp_install(context, args.temp_id);
                       })
      .row<LocaleArgs>("extension_read_prepared_locale", pool,
                       [](Context& context, LocaleArgs args) {
                         return extension_read_prepared_locale(context, args.temp_id, args.lang);
                       })
      .row<FinalizeCall>("extension_finalize_install", pool,
                         [](Context& context, FinalizeCall call) -> RecordReply {
                           return with_record(extension_finalize_install(context, call.args));
                         })
      .row<TransactionCall>("extension_commit_install", pool,
                            [](Context& context, TransactionCall call) -> RecordReply {
                              return with_record(extension_commit_install(context, call.args));
                            })
      .row<TransactionCall>("extension_rollback_install", pool,
                            [](Context& context, TransactionCall call) -> RecordReply {
                              return with_record(extension_rollback_install(context, call.args));
                            })
      .row<shell::NoArgs>("extension_cleanup_temp_dirs", pool,
                          [](Context& context, shell::NoArgs) -> RecordReply {
                            return with_record(extension_cleanup_temp_dirs(context));
                          })
      .row<shell::NoArgs>(
          "extension_list_dirs", pool,
          [](Context& context, shell::NoArgs) { return extension_list_dirs(context); })
      .row<InstanceArgs>("extension_clear_data_dir", pool,
                         [](Context& context, InstanceArgs args) {
                           return extension_clear_data_dir(context, args.instance);
                         })
      .row<PackageArgs>("extension_remove", pool,
                        [](Context& context, PackageArgs args) {
                          return extension_remove(context, args.origin, args.local_id);
                        })
      .row<PathArgs>("extension_read_local_appcast", pool,
                     [](Context& context, PathArgs args) {
                       return extension_read_local_appcast(context, args.path);
                     })
      .row<DirArgs>("extension_scan_local_dir", pool,
                    [](Context&, DirArgs args) { return extension_scan_local_dir(args.dir); })
      // The bytes go as bytes, beside the answer where the page's channel
      // carries them.
      .row<ExternalFileArgs>(
          "extension_read_external_bytes", pool,
          [](Context& context, ExternalFileArgs args) -> core::Result<shell::Bytes> {
            return shell::Bytes{TRY(
                extension_read_external_bytes(context, args.scope, args.local_id, args.file_name))};
          })
      .row<ExternalFileArgs>("extension_read_external", pool,
                             [](Context& context, ExternalFileArgs args) {
                               return extension_read_external(context, args.scope, args.local_id,
                                                              args.file_name);
                             })
      .done();
}

}  // namespace velquist_lib::commands::extension::extension_packages
