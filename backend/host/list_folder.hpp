#pragma once
// One folder's entries for the page's own file dialog (browser mode has no native dialog).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace trackweld::host {

struct FolderEntry {
  std::string name;
  bool is_folder = false;
  std::uint64_t size_bytes = 0;  // 0 for folders
  std::string modified;          // ISO-8601 UTC with milliseconds, "2026-12-14T11:38:23.000Z"
};

// Visible entries (no name starting with "."): folders first, then files, each sorted by name without
// regard to letter case. `extensions` (without dots, any letter case) keeps only files that end in
// one of them; folders are always listed. Entries that cannot be read are left out.
Result<std::vector<FolderEntry>> list_folder(const std::string& path,
                                             const std::optional<std::vector<std::string>>& extensions);

// The key names are sorted by: code points with ASCII, Latin-1 and Cyrillic capitals folded to small,
// and ё placed after е as the alphabet has it.
std::u32string name_sort_key(std::string_view name);

}  // namespace trackweld::host
