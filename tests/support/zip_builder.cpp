/*
 * Writes real ZIP files through libzip and composes stub shell scripts as text. Entries are added
 * in the order given; the archive reaches the disk at zip_close, and its bytes are then read back
 * from there.
 */
#include "support/zip_builder.hpp"

#include <stdexcept>

#include <zip.h>

#include "support/temp_home.hpp"

namespace trackweld::testing {

std::string make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the buffer when the archive is closed, and the entries outlive that.
      zip_source_t* source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // A successful add hands the source over to the archive; after a failed one it still belongs
      // to this function.
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      // Copied before the discard, because the text from zip_strerror lives inside the archive.
      std::string message = std::string("zip entry failed: ") + zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error(message);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return read_file(path);
}

// The line lands between single quotes in the script, so it must not contain one itself.
std::string fake_tool_script(const std::string& version_line) {
  return "#!/bin/sh\nif [ \"$1\" = \"-version\" ]; then echo '" + version_line + "'; exit 0; fi\nexit 1\n";
}

}  // namespace trackweld::testing
