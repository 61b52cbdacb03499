#pragma once
// Shared set-up of the download tests: one test certificate authority per run, a loopback HTTPS server,
// archives built by the test, and `trackweld invoke start_ffmpeg_download --events` with its output parsed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_test_server.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace trackweld::testing {

// Certificates made once for the whole run: `trusted` signs the server's certificate, `stranger` does not.
struct DownloadCertificates {
  TestCertificates trusted;
  TestCertificates stranger;
  static const DownloadCertificates& get();
};

struct ArchiveSettings {
  std::string url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
};

std::string sha256_hex(const std::string& bytes);
ArchiveSettings settings_for(const std::string& url, const std::string& archive_bytes);
// TRACKWELD_FFMPEG_ARCHIVE_* and SSL_CERT_FILE for a trackweld child.
std::vector<std::string> download_env(const ArchiveSettings& archive, const std::filesystem::path& ca_file);

struct DownloadRun {
  int exit_code = -1;
  std::vector<nlohmann::json> progress;  // payloads of the progress events, in order
  std::optional<nlohmann::json> failure;  // the DownloadError object carried in the error message
  std::string stdout_text;
  std::string stderr_text;
};

DownloadRun parse_download_run(const ProgramRun& run);
DownloadRun run_download(const std::vector<std::string>& env);

// Bytes that do not compress, so an archive's size is predictable.
std::string noise(std::size_t length, unsigned seed);

}  // namespace trackweld::testing
