#include "host/commands.hpp"

#include "host/expand_paths.hpp"
#include "host/inspect_outputs.hpp"
#include "host/list_folder.hpp"
#include "host/opener.hpp"
#include "host/pickers.hpp"
#include "host/platform_info.hpp"
#include "host/text_file.hpp"

namespace trackweld::host {

namespace {
using ordered_json = nlohmann::ordered_json;

struct BrowseFilesArgs {
  std::string kind;
};
struct SelectFolderArgs {
  std::optional<std::string> initial_dir;
};
struct OpenInFileManagerArgs {
  std::string path;
};
struct ListFolderArgs {
  std::string path;
  std::optional<std::vector<std::string>> extensions;
};
struct AnswerDialogArgs {
  std::string id;
  std::optional<std::vector<std::string>> paths;
};
struct InspectOutputsArgs {
  std::vector<std::string> paths;
  std::size_t count = 0;  // as asked; beyond the limit the paths are not read
};
struct WriteTextFileArgs {
  std::string path;
  std::string contents;
};

void register_picker_commands(CommandTable& table) {
  table.add_keyed<BrowseFilesArgs>(
      "browse_files", "args", {{"kind", ArgType::String}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return BrowseFilesArgs{decode::required_string(value, "kind")};
      },
      [](CommandContext& context, BrowseFilesArgs args) -> CommandResult {
        auto chosen = browse_files(context.dialogs, args.kind);
        if (!chosen) return fail(chosen.error());
        return ordered_json(*chosen);
      },
      CommandTraits::dialog());
  table.add_keyed<SelectFolderArgs>(
      "select_folder", "args", {{"initialDir", ArgType::String, true}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return SelectFolderArgs{decode::optional_string(value, "initialDir")};
      },
      [](CommandContext& context, SelectFolderArgs args) -> CommandResult {
        auto chosen = select_folder(context.dialogs, args.initial_dir);
        if (!chosen) return fail(chosen.error());
        return *chosen ? ordered_json(**chosen) : ordered_json(nullptr);
      },
      CommandTraits::dialog());
  // Never queued behind the pool: the commands that wait for this answer may be holding its workers.
  table.add_keyed<AnswerDialogArgs>(
      "answer_dialog", "args", {{"id", ArgType::String}, {"paths", ArgType::StringList, true}},
      [](const Json& value) {
        decode::require_object(value, "args");
        AnswerDialogArgs args{decode::required_string(value, "id"), std::nullopt};
        if (const Json* paths = decode::optional_field(value, "paths"))
          args.paths = decode::as_string_list(*paths, "paths");
        return args;
      },
      [](CommandContext& context, AnswerDialogArgs args) {
        return null_or_error(context.dialogs.answer(args.id, args.paths));
      },
      DispatchMode::Synchronous);
}

ordered_json folder_entries_json(const std::vector<FolderEntry>& entries) {
  ordered_json out = ordered_json::array();
  for (const auto& entry : entries) {
    out.push_back({{"name", entry.name},
                   {"isFolder", entry.is_folder},
                   {"size", entry.size_bytes},
                   {"modified", entry.modified}});
  }
  return out;
}

ordered_json inspections_json(const std::vector<OutputInspection>& inspections) {
  ordered_json outputs = ordered_json::array();
  for (const auto& inspection : inspections) {
    outputs.push_back({{"path", inspection.path},
                       {"exists", inspection.exists},
                       {"realPath", inspection.real_path},
                       {"fileId", inspection.file_id ? ordered_json(*inspection.file_id) : ordered_json(nullptr)}});
  }
  return {{"outputs", std::move(outputs)}};
}

void register_path_commands(CommandTable& table) {
  table.add_keyed<std::vector<std::string>>(
      "expand_paths", "paths", ArgType::StringList,
      [](const Json& value) { return decode::as_string_list(value, "paths"); },
      [](CommandContext&, std::vector<std::string> paths) -> CommandResult {
        return ordered_json(expand_paths(paths));
      });
  table.add_keyed<InspectOutputsArgs>(
      "inspect_outputs", "paths", ArgType::StringList,
      [](const Json& value) {
        InspectOutputsArgs args;
        if (value.is_array()) args.count = value.size();
        if (args.count <= inspect_outputs_limit) args.paths = decode::as_string_list(value, "paths");
        return args;
      },
      [](CommandContext&, InspectOutputsArgs args) -> CommandResult {
        if (args.count > inspect_outputs_limit) return fail(too_many_outputs(args.count));
        auto inspections = inspect_outputs(args.paths);
        if (!inspections) return fail(inspections.error());
        return inspections_json(*inspections);
      });
  table.add_keyed<ListFolderArgs>(
      "list_folder", "args", {{"path", ArgType::String}, {"extensions", ArgType::StringList, true}},
      [](const Json& value) {
        decode::require_object(value, "args");
        ListFolderArgs args{decode::required_string(value, "path"), std::nullopt};
        if (const Json* extensions = decode::optional_field(value, "extensions")) {
          args.extensions = decode::as_string_list(*extensions, "extensions");
        }
        return args;
      },
      [](CommandContext&, ListFolderArgs args) -> CommandResult {
        auto entries = list_folder(args.path, args.extensions);
        if (!entries) return fail(entries.error());
        return folder_entries_json(*entries);
      });
  table.add_keyed<WriteTextFileArgs>(
      "write_text_file", "args", {{"path", ArgType::String}, {"contents", ArgType::String}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return WriteTextFileArgs{decode::required_string(value, "path"), decode::required_string(value, "contents")};
      },
      [](CommandContext&, WriteTextFileArgs args) { return null_or_error(write_text_file(args.path, args.contents)); });
  table.add_keyed<OpenInFileManagerArgs>(
      "open_in_file_manager", "args", {{"path", ArgType::String}},
      [](const Json& value) {
        decode::require_object(value, "args");
        return OpenInFileManagerArgs{decode::required_string(value, "path")};
      },
      [](CommandContext&, OpenInFileManagerArgs args) { return null_or_error(open_in_file_manager(args.path)); });
  table.add_keyed<std::string>(
      "open_external_url", "url", ArgType::String, [](const Json& value) { return decode::as_string(value, "url"); },
      [](CommandContext&, std::string url) { return null_or_error(open_external_url(url)); });
}
}  // namespace

void register_commands(CommandTable& table) {
  table.add_plain("get_platform_info", [](CommandContext&) -> CommandResult { return platform_info(); });
  register_picker_commands(table);
  register_path_commands(table);
}

}  // namespace trackweld::host
