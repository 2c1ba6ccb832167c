#include "src/commands/extension/extension_files_ipc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/extension_files/extension_data_paths.h"
#include "src/extension_files/extension_data_replacement.h"
#include "src/extension_files/extension_data_sizes.h"
#include "src/extension_files/extension_file_transfer.h"
#include "src/extension_files/extension_files.h"

namespace velquist_lib::commands::extension {

namespace {

using Context = ExtensionStorageContext;

// The instance under {origin, localId, suffix}, or under the keys given.
struct InstanceKeys {
  std::string_view origin = "origin";
  std::string_view local_id = "localId";
  std::string_view suffix = "suffix";
};
constexpr InstanceKeys from_keys{"fromOrigin", "fromLocalId", "fromSuffix"};
constexpr InstanceKeys to_keys{"toOrigin", "toLocalId", "toSuffix"};

shell::ArgStatus read_instance(const shell::ArgReader& in, ExtensionInstance& instance,
                               InstanceKeys keys = {}) {
  return in.read({{keys.origin, instance.origin},
                  {keys.local_id, instance.local_id},
                  {keys.suffix, instance.suffix}});
}

struct InstanceArgs {
  ExtensionInstance instance;
};
shell::ArgStatus read_args(const shell::ArgReader& in, InstanceArgs& args) {
  return read_instance(in, args.instance);
}

struct PathArgs {
  ExtensionInstance instance;
  std::string path;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PathArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"path", args.path}});
}

struct WriteTextArgs {
  ExtensionInstance instance;
  std::string path;
  std::string text;
};
shell::ArgStatus read_args(const shell::ArgReader& in, WriteTextArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"path", args.path}, {"text", args.text}});
}

// `data`: a JSON array of integers from 0 to 255.
struct WriteArgs {
  ExtensionInstance instance;
  std::string path;
  std::vector<std::uint8_t> data;
};
shell::ArgStatus read_args(const shell::ArgReader& in, WriteArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"path", args.path}, {"data", args.data}});
}

// A missing flag or null reads as false.
struct DeleteArgs {
  ExtensionInstance instance;
  std::string path;
  std::optional<bool> recursive;
  std::optional<bool> use_trash;
  std::optional<bool> missing_ok;
};
shell::ArgStatus read_args(const shell::ArgReader& in, DeleteArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"path", args.path},
                  {"recursive", args.recursive},
                  {"useTrash", args.use_trash},
                  {"missingOk", args.missing_ok}});
}

struct TransferArgs {
  ExtensionInstance instance;
  std::string source;
  std::string target;
  std::optional<bool> overwrite;  // missing or null: false
};
shell::ArgStatus read_args(const shell::ArgReader& in, TransferArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"source", args.source}, {"target", args.target}, {"overwrite", args.overwrite}});
}

struct ReplaceArgs {
  ExtensionInstance instance;
  std::string source_path;
  std::string target_path;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ReplaceArgs& args) {
  TRY(read_instance(in, args.instance));
  return in.read({{"sourcePath", args.source_path}, {"targetPath", args.target_path}});
}

struct CopyInstanceArgs {
  ExtensionInstance from;
  ExtensionInstance to;
};
shell::ArgStatus read_args(const shell::ArgReader& in, CopyInstanceArgs& args) {
  TRY(read_instance(in, args.from, from_keys));
  return read_instance(in, args.to, to_keys);
}

// The commands that take the instance and one path share one body.
template <auto Command>
struct OnPath {
  core::Result<core::Json> operator()(Context& context, PathArgs args) const {
    return Command(context, args.instance, args.path);
  }
};

constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("extension_files")
      .row<PathArgs>("extension_resolve_data_path", pool, OnPath<&extension_resolve_data_path>{})
      .row<PathArgs>("extension_stat_data_path", pool, OnPath<&extension_stat_data_path>{})
      .row<PathArgs>(
          "extension_file_read", pool,
          [](Context& context, PathArgs args) -> core::Result<shell::Bytes> {
            return shell::Bytes{TRY(extension_file_read(context, args.instance, args.path))};
          })
      .row<PathArgs>("extension_file_read_text", pool, OnPath<&extension_file_read_text>{})
      .row<PathArgs>("extension_file_read_directory", pool,
                     OnPath<&extension_file_read_directory>{})
      .row<PathArgs>("extension_file_create_directory", pool,
                     OnPath<&extension_file_create_directory>{})
      .row<PathArgs>("extension_data_path_size", pool, OnPath<&extension_data_path_size>{})
      .row<WriteTextArgs>("extension_file_write_text", pool,
                          [](Context& context, WriteTextArgs args) {
                            return extension_file_write_text(context, args.instance, args.path,
                                                             args.text);
                          })
      .row<WriteArgs>("extension_file_write", pool,
                      [](Context& context, WriteArgs args) {
                        return extension_file_write(context, args.instance, args.path, args.data);
                      })
      .row<DeleteArgs>("extension_file_delete", pool,
                       [](Context& context, DeleteArgs args) {
                         const DeleteFlags flags{.recursive = args.recursive.value_or(false),
                                                 .use_trash = args.use_trash.value_or(false),
                                                 .missing_ok = args.missing_ok.value_or(false)};
                         return extension_file_delete(context, args.instance, args.path, flags);
                       })
      .row<TransferArgs>("extension_file_copy", pool,
                         [](Context& context, TransferArgs args) {
                           return extension_file_copy(context, args.instance, args.source,
                                                      args.target, args.overwrite.value_or(false));
                         })
      .row<TransferArgs>("extension_file_rename", pool,
                         [](Context& context, TransferArgs args) {
                           return extension_file_rename(context, args.instance, args.source,
                                                        args.target,
                                                        args.overwrite.value_or(false));
                         })
      .row<ReplaceArgs>("extension_replace_data_file_from_path", pool,
                        [](Context& context, ReplaceArgs args) {
                          return extension_replace_data_file_from_path(
                              context, args.instance, args.source_path, args.target_path);
                        })
      .row<CopyInstanceArgs>("extension_copy_instance_data_dir", pool,
                             [](Context& context, CopyInstanceArgs args) {
                               return extension_copy_instance_data_dir(context, args.from, args.to);
                             })
      .row<InstanceArgs>("extension_data_dir_size", pool,
                         [](Context& context, InstanceArgs args) {
                           return extension_data_dir_size(context, args.instance);
                         })
      .row<shell::NoArgs>(
          "extension_all_data_size", pool,
          [](Context& context, shell::NoArgs) { return extension_all_data_size(context); })
      .done();
}

}  // namespace velquist_lib::commands::extension
