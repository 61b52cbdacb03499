/*
 * Prepares a trackweld child for a download from a test archive and turns its output into data the
 * tests can compare. The digest and size computed from the archive's bytes become environment
 * variables, the child runs with them, and its output is split into progress payloads and a
 * decoded failure. Tests that start the child in their own way can hand its output to the same
 * parser.
 */
#include "integration/download/download_support.hpp"

#include <random>
#include <sstream>

#include <openssl/evp.h>

namespace trackweld::testing {

const DownloadCertificates& DownloadCertificates::get() {
  // Lives for the whole test run; the folder goes with the process's temporary files.
  static TempDir folder;
  // The folder is declared first, so it exists before the certificates are written and is
  // destroyed after them.
  static DownloadCertificates certificates{TestCertificates::create(folder / "trusted"),
                                           TestCertificates::create(folder / "stranger")};
  return certificates;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::ostringstream hex;
  for (unsigned int i = 0; i < length; ++i) {
    static const char* digits = "0123456789abcdef";
    // High half first, so the byte 0x3F becomes "3f".
    hex << digits[digest[i] >> 4] << digits[digest[i] & 0xF];
  }
  return hex.str();
}

ArchiveSettings settings_for(const std::string& url, const std::string& archive_bytes) {
  return ArchiveSettings{url, sha256_hex(archive_bytes), archive_bytes.size()};
}

std::vector<std::string> download_env(const ArchiveSettings& archive, const std::filesystem::path& ca_file) {
  return {"TRACKWELD_FFMPEG_ARCHIVE_URL=" + archive.url, "TRACKWELD_FFMPEG_ARCHIVE_SHA256=" + archive.sha256,
          "TRACKWELD_FFMPEG_ARCHIVE_SIZE=" + std::to_string(archive.size_bytes), "SSL_CERT_FILE=" + ca_file.string()};
}

DownloadRun parse_download_run(const ProgramRun& run) {
  DownloadRun out;
  out.exit_code = run.exit_code;
  out.stdout_text = run.stdout_text;
  out.stderr_text = run.stderr_text;
  std::istringstream lines(run.stderr_text);
  for (std::string line; std::getline(lines, line);) {
    // Log lines share this stream and are not JSON, and parsing one would throw.
    if (!line.starts_with("{\"event\":")) continue;
    auto event = nlohmann::json::parse(line);
    if (event["event"] == "trackweld://ffmpeg-download-progress") out.progress.push_back(event["payload"]);
  }
  if (run.exit_code == 1) {
    auto error = nlohmann::json::parse(run.stdout_text);
    // The message is itself JSON text, so it is parsed a second time. Errors of another kind leave
    // the failure empty.
    if (error["kind"] == "Other") out.failure = nlohmann::json::parse(error["message"].get<std::string>());
  }
  return out;
}

DownloadRun run_download(const std::vector<std::string>& env) {
  return parse_download_run(run_trackweld({"invoke", "start_ffmpeg_download", "--events"}, env));
}

std::string noise(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  // The standard fixes this generator's output, so one seed gives the same bytes on every
  // platform.
  for (auto& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace trackweld::testing
