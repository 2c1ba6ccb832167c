#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/extension_files/extension_data_paths.h"
#include "src/extension_files/extension_data_replacement.h"
#include "src/extension_files/extension_data_sizes.h"
#include "src/extension_files/extension_file_transfer.h"
#include "src/extension_files/extension_files.h"
#include "src/core/json_decode.h"
#include "src/commands/extension/extension_files_ipc.h"

namespace velquist_lib::command_wrappers {

namespace ext = velquist_lib::commands::extension;

namespace {

using DataBody = std::function<core::Result<core::Json>(const ext::ExtensionStorageContext&)>;

core::Result<std::string, core::Json> string_arg(const shell::Invoke& call, std::string_view key) {
  return shell::decode_arg<std::string>(call, call.command, key);
}

// A missing flag or null reads as false.
core::Result<bool, core::Json> flag_arg(const shell::Invoke& call, std::string_view key) {
  const auto flag = TRY(shell::decode_optional_arg<bool>(call, call.command, key));
  return flag.value_or(false);
}

core::Result<ext::ExtensionInstance, core::Json> instance_args(const shell::Invoke& call, std::string_view origin_key,
                                                               std::string_view local_id_key,
                                                               std::string_view suffix_key) {
  ext::ExtensionInstance instance;
  instance.origin = TRY(string_arg(call, origin_key));
  instance.local_id = TRY(string_arg(call, local_id_key));
  instance.suffix = TRY(string_arg(call, suffix_key));
  return instance;
}

core::Result<ext::ExtensionInstance, core::Json> instance_args(const shell::Invoke& call) {
  return instance_args(call, "origin", "localId", "suffix");
}

// Bytes: a JSON array of integers from 0 to 255.
core::Result<std::vector<std::uint8_t>, core::Json> bytes_arg(const shell::Invoke& call, std::string_view key) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, false));
  auto bytes = core::decode_json<std::vector<std::uint8_t>>(*member);
  if (!bytes) return core::fail(shell::invalid_args(call.command, key, bytes.error().text()));
  return std::move(*bytes);
}

// Decodes with `decode`, then runs the body it made on a blocking-pool
// thread, which answers from there; a decoding failure is the answer and
// nothing is resolved or created.
void decode_then_run(shell::Invoke& call, const std::function<core::Result<DataBody, core::Json>()>& decode) {
  shell::decode_and_answer_on_blocking_pool(call, call.command, [&]() -> core::Result<shell::BlockingBody, core::Json> {
    DataBody body = TRY(decode());
    const auto* context = call.app->try_state<ext::ExtensionStorageContext>();
    if (context == nullptr) {
      return core::fail(core::Json("`" + call.command + "` needs ExtensionStorageContext, not registered"));
    }
    return shell::BlockingBody([context, body = std::move(body)] { return body(*context); });
  });
}

void run_data_command(shell::Invoke& call, DataBody body) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> { return std::move(body); });
}

// The commands that take the instance and one path.
using PathCommand = core::Result<core::Json> (*)(const ext::ExtensionStorageContext&, const ext::ExtensionInstance&,
                                                 std::string_view);

void run_path_command(shell::Invoke& call, PathCommand command) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string path = TRY(string_arg(call, "path"));
    return DataBody([command, instance = std::move(instance), path = std::move(path)](const auto& context) {
      return command(context, instance, path);
    });
  });
}

void run_transfer_command(shell::Invoke& call, decltype(&ext::extension_file_copy) command) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string source = TRY(string_arg(call, "source"));
    std::string target = TRY(string_arg(call, "target"));
    const bool overwrite = TRY(flag_arg(call, "overwrite"));
    return DataBody([command, instance = std::move(instance), source = std::move(source),
                     target = std::move(target), overwrite](const auto& context) {
      return command(context, instance, source, target, overwrite);
    });
  });
}

}  // namespace

void extension_resolve_data_path(shell::Invoke call) { run_path_command(call, &ext::extension_resolve_data_path); }

void extension_stat_data_path(shell::Invoke call) { run_path_command(call, &ext::extension_stat_data_path); }

void extension_file_read(shell::Invoke call) { run_path_command(call, &ext::extension_file_read); }

void extension_file_read_text(shell::Invoke call) { run_path_command(call, &ext::extension_file_read_text); }

void extension_file_read_directory(shell::Invoke call) {
  run_path_command(call, &ext::extension_file_read_directory);
}

void extension_file_create_directory(shell::Invoke call) {
  run_path_command(call, &ext::extension_file_create_directory);
}

void extension_data_path_size(shell::Invoke call) { run_path_command(call, &ext::extension_data_path_size); }

void extension_file_write_text(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string path = TRY(string_arg(call, "path"));
    std::string text = TRY(string_arg(call, "text"));
    return DataBody([instance = std::move(instance), path = std::move(path), text = std::move(text)](
                        const auto& context) { return ext::extension_file_write_text(context, instance, path, text); });
  });
}

void extension_file_write(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string path = TRY(string_arg(call, "path"));
    std::vector<std::uint8_t> data = TRY(bytes_arg(call, "data"));
    return DataBody([instance = std::move(instance), path = std::move(path), data = std::move(data)](
                        const auto& context) { return ext::extension_file_write(context, instance, path, data); });
  });
}

void extension_file_delete(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string path = TRY(string_arg(call, "path"));
    ext::DeleteFlags flags;
    flags.recursive = TRY(flag_arg(call, "recursive"));
    flags.use_trash = TRY(flag_arg(call, "useTrash"));
    flags.missing_ok = TRY(flag_arg(call, "missingOk"));
    return DataBody([instance = std::move(instance), path = std::move(path), flags](const auto& context) {
      return ext::extension_file_delete(context, instance, path, flags);
    });
  });
}

void extension_file_copy(shell::Invoke call) { run_transfer_command(call, &ext::extension_file_copy); }

void extension_file_rename(shell::Invoke call) { run_transfer_command(call, &ext::extension_file_rename); }

void extension_replace_data_file_from_path(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    std::string source_path = TRY(string_arg(call, "sourcePath"));
    std::string target_path = TRY(string_arg(call, "targetPath"));
    return DataBody([instance = std::move(instance), source_path = std::move(source_path),
                     target_path = std::move(target_path)](const auto& context) {
      return ext::extension_replace_data_file_from_path(context, instance, source_path, target_path);
    });
  });
}

void extension_copy_instance_data_dir(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance from = TRY(instance_args(call, "fromOrigin", "fromLocalId", "fromSuffix"));
    ext::ExtensionInstance to = TRY(instance_args(call, "toOrigin", "toLocalId", "toSuffix"));
    return DataBody([from = std::move(from), to = std::move(to)](const auto& context) {
      return ext::extension_copy_instance_data_dir(context, from, to);
    });
  });
}

void extension_data_dir_size(shell::Invoke call) {
  decode_then_run(call, [&]() -> core::Result<DataBody, core::Json> {
    ext::ExtensionInstance instance = TRY(instance_args(call));
    return DataBody([instance = std::move(instance)](const auto& context) {
      return ext::extension_data_dir_size(context, instance);
    });
  });
}

void extension_all_data_size(shell::Invoke call) {
  run_data_command(call, [](const auto& context) { return ext::extension_all_data_size(context); });
}

}  // namespace velquist_lib::command_wrappers
