// The first-launch download through `trackweld invoke start_ffmpeg_download --events`, against a real HTTPS
// server on loopback that trusts only a certificate authority made by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "integration/download/download_support.hpp"
#include "os/process.hpp"
#include "support/private_mount.hpp"

namespace trackweld {
namespace {

using namespace trackweld::testing;
using nlohmann::json;

const std::string triple = TRACKWELD_TARGET_TRIPLE;

class DownloadInvoke : public ::testing::Test {
 protected:
  const DownloadCertificates& certificates = DownloadCertificates::get();
  IsolatedHome home;
  TempDir work;
  HttpsTestServer server{certificates.trusted};

  std::filesystem::path runtime() const { return home.app_dir() / "runtime"; }
  std::filesystem::path installed_ffmpeg() const { return runtime() / ("ffmpeg-" + triple); }
  std::filesystem::path installed_ffprobe() const { return runtime() / ("ffprobe-" + triple); }
  std::filesystem::path temp_archive() const { return runtime() / ".tmp" / "sidecars.zip"; }

  // Serves the archive at `path` and returns the environment that pins it.
  std::vector<std::string> serve(const std::string& path, const std::string& archive, bool has_content_length = true) {
    server.add_route(path, TestRoute::bytes(archive, has_content_length));
    return download_env(settings_for(server.url(path), archive), certificates.trusted.ca_cert);
  }

  std::string fake_tools_zip(const std::vector<ZipEntry>& entries) { return make_zip(work / "archive.zip", entries); }
};

std::vector<std::string> phases(const DownloadRun& run) {
  std::vector<std::string> out;
  for (const auto& payload : run.progress) out.push_back(payload["phase"]);
  return out;
}

TEST_F(DownloadInvoke, InstallsTheRealDebianToolsAndTheLookupUsesThemAtOnce) {
  const std::string archive =
      fake_tools_zip({{"ffmpeg", read_file("/usr/bin/ffmpeg")}, {"ffprobe", read_file("/usr/bin/ffprobe")}});
  ASSERT_LT(archive.size(), 256u * 1024u) << "this case needs an archive under one progress step";
  const auto size = static_cast<std::uint64_t>(archive.size());

  // The install's INFO lines, which invoke shows on stderr when the log level is asked for.
  auto environment = serve("/sidecars.zip", archive);
  environment.push_back("TRACKWELD_LOG=info");
  auto run = run_download(environment);
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;
  EXPECT_EQ(run.stdout_text, "null\n");
  const std::vector<json> expected = {
      {{"phase", "started"}, {"totalBytes", size}},
      {{"phase", "downloading"}, {"receivedBytes", size}, {"totalBytes", size}},
      {{"phase", "verifying"}},
      {{"phase", "extracting"}},
      {{"phase", "finalizing"}},
      {{"phase", "done"}},
  };
  EXPECT_EQ(run.progress, expected);
  EXPECT_NE(run.stderr_text.find("Extracted: ffprobe \u2192 " + installed_ffprobe().string()), std::string::npos);
  EXPECT_NE(run.stderr_text.find("ffmpeg 8.1 installed to " + runtime().string()), std::string::npos);

  EXPECT_EQ(read_file(installed_ffmpeg()), read_file("/usr/bin/ffmpeg"));
  struct stat info{};
  ASSERT_EQ(::stat(installed_ffprobe().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(temp_archive()));
  EXPECT_TRUE(std::filesystem::is_directory(runtime() / ".tmp"));

  auto status = run_trackweld({"invoke", "get_ffmpeg_status"});
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  auto record = json::parse(status.stdout_text);
  EXPECT_EQ(record["available"], true);
  EXPECT_EQ(record["path"], installed_ffmpeg().string());
  EXPECT_TRUE(record["version"].get<std::string>().starts_with("ffmpeg version")) << record;
}

TEST_F(DownloadInvoke, ProgressComesAtMostOncePer256KibAndTotalsFollowTheStatedLength) {
  const std::string archive = fake_tools_zip({{"ffmpeg", fake_tool_script("ffmpeg version 8.1-test")},
                                              {"ffprobe", fake_tool_script("ffprobe version 8.1-test")},
                                              {"payload.bin", noise(1300 * 1024, 7)}});
  const auto size = static_cast<std::uint64_t>(archive.size());
  // The pin states more than the archive holds, so the two totals can be told apart.
  const std::uint64_t pinned_size = size + 1000;
  for (bool has_content_length : {true, false}) {
    SCOPED_TRACE(has_content_length ? "with a content length" : "without a content length");
    const std::string path = has_content_length ? "/with-length.zip" : "/no-length.zip";
    server.add_route(path, TestRoute::bytes(archive, has_content_length));
    ArchiveSettings pin = settings_for(server.url(path), archive);
    pin.size_bytes = pinned_size;
    auto run = run_download(download_env(pin, certificates.trusted.ca_cert));
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;

    const std::uint64_t expected_total = has_content_length ? size : pinned_size;
    EXPECT_EQ(run.progress.front(), json({{"phase", "started"}, {"totalBytes", pinned_size}}));
    std::vector<std::uint64_t> received;
    for (const auto& payload : run.progress) {
      if (payload["phase"] != "downloading") continue;
      EXPECT_EQ(payload["totalBytes"], expected_total);
      received.push_back(payload["receivedBytes"]);
    }
    ASSERT_GE(received.size(), 2u);
    EXPECT_LE(received.size(), size / (256 * 1024) + 1);
    EXPECT_EQ(received.back(), size);
    for (std::size_t i = 0; i + 1 < received.size(); ++i) {
      EXPECT_GE(received[i] - (i == 0 ? 0 : received[i - 1]), 256u * 1024u);
    }
    EXPECT_EQ(read_file(installed_ffmpeg()), fake_tool_script("ffmpeg version 8.1-test"));
  }
}

TEST_F(DownloadInvoke, TakesToolsByTheirLastNameComponentAndSkipsEverythingElse) {
  const std::string archive = fake_tools_zip({{"bin/", ""},
                                              {"LICENSE.txt", "licence text"},
                                              {"bin/ffmpeg", fake_tool_script("ffmpeg version from-bin")},
                                              {"doc/ffmpeg.html", "manual"},
                                              {"bin/ffprobe-" + triple, fake_tool_script("ffprobe version from-bin")},
                                              {"share/", ""}});
  auto run = run_download(serve("/layout.zip", archive));
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;
  EXPECT_EQ(read_file(installed_ffmpeg()), fake_tool_script("ffmpeg version from-bin"));
  EXPECT_EQ(read_file(installed_ffprobe()), fake_tool_script("ffprobe version from-bin"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(runtime())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".tmp", "ffmpeg-" + triple, "ffprobe-" + triple}));
}

// Every failure ends in its kind and message, leaves a working installation as it was, and the process
// answers normally (exit 1 with the error object) instead of going down.
TEST_F(DownloadInvoke, FailuresEndInTheirKindAndLeaveTheWorkingToolsAlone) {
  const std::string good = fake_tools_zip(
      {{"ffmpeg", fake_tool_script("ffmpeg version new")}, {"ffprobe", fake_tool_script("ffprobe version new")}});
  const std::string only_ffmpeg =
      make_zip(work / "only-ffmpeg.zip", {{"ffmpeg", fake_tool_script("ffmpeg version new")}});
  const std::string garbage = noise(40 * 1024, 3);
  const auto trusted = certificates.trusted.ca_cert;
  server.add_route("/good.zip", TestRoute::bytes(good));
  server.add_route("/only-ffmpeg.zip", TestRoute::bytes(only_ffmpeg));
  server.add_route("/garbage.zip", TestRoute::bytes(garbage));
  server.add_route("/missing.zip", TestRoute::status_only(404));
  server.add_route("/busy.zip", TestRoute::status_only(503));
  server.add_route("/loop.zip", TestRoute::redirect("/loop.zip"));
  server.add_route("/endless.zip", TestRoute::endless());

  ArchiveSettings wrong_digest = settings_for(server.url("/good.zip"), good);
  const std::string real_digest = wrong_digest.sha256;
  wrong_digest.sha256 = sha256_hex("something else");
  const std::string closed_url = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/sidecars.zip";

  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string kind;
    std::string message;  // exact, or a prefix when it ends with "…"
    bool leaves_temp_archive;
  };
  const std::vector<Case> cases = {
      {"404", download_env(settings_for(server.url("/missing.zip"), good), trusted), "other", "HTTP 404 Not Found",
       false},
      {"503", download_env(settings_for(server.url("/busy.zip"), good), trusted), "serverUnavailable",
       "HTTP 503 Service Unavailable", false},
      {"closed port", download_env(settings_for(closed_url, good), trusted), "noInternet", "Failed to connect…", false},
      {"certificate from an unknown authority",
       download_env(settings_for(server.url("/good.zip"), good), certificates.stranger.ca_cert), "noInternet", "",
       false},
      {"digest mismatch", download_env(wrong_digest, trusted), "corrupted",
       "SHA-256 mismatch: expected " + wrong_digest.sha256 + ", got " + real_digest, true},
      {"garbage instead of a ZIP", download_env(settings_for(server.url("/garbage.zip"), garbage), trusted),
       "corrupted", "ZIP open error: …", true},
      {"archive without ffprobe", download_env(settings_for(server.url("/only-ffmpeg.zip"), only_ffmpeg), trusted),
       "corrupted", "Expected binary not found after extraction: " + installed_ffprobe().string(), true},
      {"redirect loop", download_env(settings_for(server.url("/loop.zip"), good), trusted), "other",
       "Maximum (10) redirects followed", false},
      {"endless body", download_env(settings_for(server.url("/endless.zip"), good), trusted), "corrupted",
       "The archive is larger than the expected " + std::to_string(good.size()) + " bytes", true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(runtime());
    write_file(installed_ffmpeg(), fake_tool_script("ffmpeg version working"));
    write_file(installed_ffprobe(), fake_tool_script("ffprobe version working"));

    auto run = run_download(c.env);
    ASSERT_EQ(run.exit_code, 1) << run.stdout_text << run.stderr_text;
    ASSERT_TRUE(run.failure.has_value()) << run.stdout_text;
    EXPECT_EQ((*run.failure)["kind"], c.kind) << *run.failure;
    const std::string message = (*run.failure)["message"];
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
    } else if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_FALSE(message.empty());
    }
    const auto seen = phases(run);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "started");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "done"), 0);
    EXPECT_EQ(read_file(installed_ffmpeg()), fake_tool_script("ffmpeg version working"));
    EXPECT_EQ(read_file(installed_ffprobe()), fake_tool_script("ffprobe version working"));
    EXPECT_EQ(std::filesystem::exists(temp_archive()), c.leaves_temp_archive);
  }
}

TEST_F(DownloadInvoke, DigestMismatchIsLoggedWithBothDigests) {
  const std::string archive = fake_tools_zip({{"ffmpeg", "x"}, {"ffprobe", "y"}});
  server.add_route("/a.zip", TestRoute::bytes(archive));
  ArchiveSettings pin = settings_for(server.url("/a.zip"), archive);
  const std::string actual = pin.sha256;
  pin.sha256 = std::string(64, 'a');
  auto run = run_download(download_env(pin, certificates.trusted.ca_cert));
  EXPECT_NE(run.stderr_text.find(" ERROR trackweld_lib::ffmpeg::download \u2014 SHA-256 mismatch: expected=" +
                                 pin.sha256 + " actual=" + actual + "\n"),
            std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(phases(run), (std::vector<std::string>{"started", "downloading", "verifying"}));
}

TEST_F(DownloadInvoke, AnUnusablePinIsRefusedBeforeAnythingIsFetched) {
  const std::string archive = fake_tools_zip({{"ffmpeg", "x"}, {"ffprobe", "y"}});
  auto env = serve("/a.zip", archive);
  env[1] = "TRACKWELD_FFMPEG_ARCHIVE_SHA256=not-a-digest";
  auto run = run_download(env);
  ASSERT_EQ(run.exit_code, 1) << run.stdout_text;
  EXPECT_EQ((*run.failure)["kind"], "other");
  EXPECT_TRUE(run.progress.empty());
  EXPECT_EQ(server.requests_seen(), 0);
}

// Runs the download with a fresh file system mounted over the runtime folder, in a private mount namespace
// that ends with the process. Skips when this machine does not let the test make one.
DownloadRun run_download_on_mount(const std::filesystem::path& runtime, const std::string& mount_options,
                                  const std::vector<std::string>& env) {
  std::vector<std::string> command = {"/usr/bin/env"};
  command.insert(command.end(), env.begin(), env.end());
  for (const char* arg : {TRACKWELD_EXECUTABLE, "invoke", "start_ffmpeg_download", "--events"}) command.push_back(arg);
  ProgramRun run = testing::run_on_private_mount({runtime, mount_options}, command);
  return parse_download_run(run);
}

TEST_F(DownloadInvoke, AFullDiskAndAReadOnlyRuntimeFolderAreNamed) {
  const std::string archive = fake_tools_zip({{"ffmpeg", fake_tool_script("ffmpeg version 8.1-test")},
                                              {"ffprobe", fake_tool_script("ffprobe version 8.1-test")},
                                              {"payload.bin", noise(512 * 1024, 11)}});
  auto env = serve("/sidecars.zip", archive);
  struct Case {
    const char* name;
    const char* mount_options;
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"a 64 KiB file system", "size=64k", "diskFull", "No space left on device"},
      {"a read-only file system", "ro", "permissionDenied", "I/O error: Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_download_on_mount(runtime(), c.mount_options, env);
    if (run.exit_code == 97 || run.exit_code == -1) {
      GTEST_SKIP() << "this machine does not let the test mount a file system in a private namespace: "
                   << run.stderr_text;
    }
    ASSERT_EQ(run.exit_code, 1) << run.stdout_text << run.stderr_text;
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_EQ((*run.failure)["kind"], c.kind);
    EXPECT_EQ((*run.failure)["message"], c.message);
  }
}

}  // namespace
}  // namespace trackweld
