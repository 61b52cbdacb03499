#include "host/pickers.hpp"

#include <filesystem>

#include "ffmpeg/container_catalogue.hpp"

namespace trackweld::host {

// The extensions each zone takes, as the container catalogue lists them for the board too; both dialogs (the
// window's and the page's) filter by these.
FileFilter media_filter(const std::string& kind) {
  const auto& catalogue = ffmpeg::container_catalogue();
  if (kind == "audio") return {"Audio files", catalogue.extensions(ffmpeg::MediaKind::Audio)};
  return {"Video files", catalogue.extensions(ffmpeg::MediaKind::Video)};
}

Result<std::vector<std::string>> browse_files(DialogService& dialogs, const std::string& kind) {
  const DialogPurpose purpose = kind == "audio" ? DialogPurpose::Audios : DialogPurpose::Videos;
  return dialogs.open_files(OpenFileRequest{"", {media_filter(kind)}, true, std::nullopt, purpose});
}

Result<std::optional<std::string>> select_folder(DialogService& dialogs,
                                                 const std::optional<std::string>& initial_dir) {
  FolderRequest request;
  request.purpose = DialogPurpose::OutputFolder;
  if (initial_dir && initial_dir->find('\0') == std::string::npos) {
    // A start folder that no longer exists is not an error: the dialog simply opens elsewhere.
    std::error_code ec;
    auto resolved = std::filesystem::canonical(*initial_dir, ec);
    if (!ec) request.start_folder = resolved;
  }
  return dialogs.choose_folder(request);
}

}  // namespace trackweld::host
