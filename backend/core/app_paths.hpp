#pragma once
#include <filesystem>
#include <optional>

#include "core/app_error.hpp"

namespace trackweld {

// The application data folder: $XDG_CONFIG_HOME/trackweld when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/trackweld (HOME from the environment when set and non-empty, else the user database).
// Config error "could not resolve OS config directory" when there is no home at all. Not created here.
Result<std::filesystem::path> app_config_dir();

// The user's home folder: HOME when set and non-empty, else the user database's; none when neither says.
std::optional<std::filesystem::path> home_folder();

// Creates the folder with its missing parents unless its metadata can already be read.
Result<std::filesystem::path> ensure_dir(const std::filesystem::path& dir);

}  // namespace trackweld
