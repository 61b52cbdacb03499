#include "storage/commands.hpp"

#include "core/utf8.hpp"
#include "storage/app_config.hpp"
#include "storage/builtin_presets.hpp"
#include "storage/user_presets.hpp"

namespace trackweld::storage {

namespace {
using ordered_json = nlohmann::ordered_json;

struct SaveUserPresetArgs {
  Preset preset;
  bool overwrite;
};
struct DeleteUserPresetArgs {
  std::string name;
};
struct ExportPresetArgs {
  Preset preset;
};
struct SaveAppConfigArgs {
  AppConfig config;
};

CommandResult presets_to_json(const Result<std::vector<Preset>>& presets) {
  if (!presets) return fail(presets.error());
  ordered_json out = ordered_json::array();
  for (const auto& preset : *presets) out.push_back(preset_to_json(preset));
  return out;
}

void register_preset_commands(CommandTable& table) {
  table.add_plain("load_bundled_presets",
                  [](CommandContext&) { return presets_to_json(load_builtin_presets(builtin_preset_entries())); });
  table.add_plain("load_user_presets", [](CommandContext&) { return presets_to_json(load_user_presets()); });
  table.add_keyed<SaveUserPresetArgs>(
      "save_user_preset", "args", {{"preset", ArgType::Object}, {"overwrite", ArgType::Boolean}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return SaveUserPresetArgs{decode_preset(decode::field(value, "preset")),
                                  decode::required_bool(value, "overwrite")};
      },
      [](CommandContext&, SaveUserPresetArgs args) {
        return null_or_error(save_user_preset(args.preset, args.overwrite));
      });
  table.add_keyed<DeleteUserPresetArgs>(
      "delete_user_preset", "args", {{"name", ArgType::String}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return DeleteUserPresetArgs{decode::required_string(value, "name")};
      },
      [](CommandContext&, DeleteUserPresetArgs args) { return null_or_error(delete_user_preset(args.name)); });
  table.add_keyed<ExportPresetArgs>(
      "export_preset", "args", {{"preset", ArgType::Object}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return ExportPresetArgs{decode_preset(decode::field(value, "preset"))};
      },
      [](CommandContext& context, ExportPresetArgs args) -> CommandResult {
        auto written = export_preset(context.dialogs, args.preset);
        if (!written) return fail(written.error());
        return *written ? ordered_json(**written) : ordered_json(nullptr);
      },
      CommandTraits::dialog());
  table.add_plain(
      "import_preset",
      [](CommandContext& context) -> CommandResult {
        auto imported = import_preset(context.dialogs);
        if (!imported) return fail(imported.error());
        return *imported ? preset_to_json(**imported) : ordered_json(nullptr);
      },
      CommandTraits::dialog());
  table.add_plain(
      "get_user_presets_dir",
      [](CommandContext&) -> CommandResult {
        auto folder = user_presets_dir();
        if (!folder) return fail(folder.error());
        return ordered_json(utf8::lossy(folder->string()));
      },
      DispatchMode::Synchronous);
}

void register_config_commands(CommandTable& table) {
  table.add_plain("load_app_config", [](CommandContext&) -> CommandResult {
    auto config = load_app_config();
    if (!config) return fail(config.error());
    return app_config_to_json(*config);
  });
  table.add_keyed<SaveAppConfigArgs>(
      "save_app_config", "args", {{"config", ArgType::Object}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return SaveAppConfigArgs{decode_app_config(decode::field(value, "config"))};
      },
      [](CommandContext&, SaveAppConfigArgs args) {
        // The dialog folders are the backend's: the page's record replaces everything else.
        return null_or_error(update_app_config([&args](AppConfig& stored) {
          args.config.dialog_folders = std::move(stored.dialog_folders);
          stored = std::move(args.config);
        }));
      });
}
}  // namespace

void register_commands(CommandTable& table) {
  register_preset_commands(table);
  register_config_commands(table);
}

}  // namespace trackweld::storage
