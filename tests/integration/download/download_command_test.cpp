// start_ffmpeg_download and cancel_ffmpeg_download through the command table, the way the UI reaches them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>

#include "app/application.hpp"
#include "download/download.hpp"
#include "ffmpeg/tools.hpp"
#include "integration/download/download_support.hpp"
#include "support/dispatch_wait.hpp"

namespace trackweld {
namespace {

using namespace trackweld::testing;
using nlohmann::json;

// Sets environment variables for the object's life.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::string>& assignments) {
    for (const auto& assignment : assignments) {
      auto equals = assignment.find('=');
      std::string name = assignment.substr(0, equals);
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), assignment.substr(equals + 1).c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects the download's progress events of an in-process application.
class ProgressLog {
 public:
  explicit ProgressLog(EventBus& events) : events_(events) {
    id_ = events.subscribe([this](const std::string& name, const nlohmann::ordered_json& payload) {
      if (name != event_names::ffmpeg_download_progress) return;
      std::lock_guard lock(mutex_);
      phases_.push_back(payload["phase"]);
      changed_.notify_all();
    });
  }
  ~ProgressLog() { events_.unsubscribe(id_); }
  bool wait_for(const std::string& phase) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return std::find(phases_.begin(), phases_.end(), phase) != phases_.end(); });
  }
  std::vector<std::string> phases() {
    std::lock_guard lock(mutex_);
    return phases_;
  }

 private:
  EventBus& events_;
  int id_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> phases_;
};

json download_error_of(const DispatchOutcome& outcome) {
  const auto* error = std::get_if<AppError>(&outcome);
  if (!error) return json();
  EXPECT_EQ(error->kind(), ErrorKind::Other);
  return json::parse(error->detail());
}

class DownloadCommand : public ::testing::Test {
 protected:
  const DownloadCertificates& certificates = DownloadCertificates::get();
  IsolatedHome home;
  TempDir work;
  HttpsTestServer server{certificates.trusted};

  std::filesystem::path runtime() const { return home.app_dir() / "runtime"; }
  std::string tools_zip() {
    return make_zip(work / "tools.zip", {{"ffmpeg", fake_tool_script("ffmpeg version 8.1-test")},
                                         {"ffprobe", fake_tool_script("ffprobe version 8.1-test")},
                                         {"payload.bin", noise(2 * 1024 * 1024, 5)}});
  }
};

TEST_F(DownloadCommand, ASecondStartIsRefusedAndCancelEndsTheTransferAndDeletesTheArchive) {
  const std::string archive = tools_zip();
  server.add_route("/slow.zip", TestRoute::throttled(archive, std::chrono::milliseconds(40)));
  ScopedEnv env(download_env(settings_for(server.url("/slow.zip"), archive), certificates.trusted.ca_cert));
  app::Application application(4);
  ProgressLog progress(application.events());

  EXPECT_EQ(std::get<nlohmann::ordered_json>(
                testing::run_request(application.dispatcher(), "cancel_ffmpeg_download", json::object())),
            nullptr)
      << "cancel with nothing running does nothing";

  std::promise<DispatchOutcome> first;
  testing::start_request(application.dispatcher(), "start_ffmpeg_download", json::object(),
                         [&first](DispatchOutcome outcome) { first.set_value(std::move(outcome)); });
  ASSERT_TRUE(progress.wait_for("downloading"));
  EXPECT_TRUE(std::filesystem::exists(runtime() / ".tmp" / "sidecars.zip"));

  auto second = testing::run_request(application.dispatcher(), "start_ffmpeg_download", json::object());
  EXPECT_EQ(download_error_of(second), json({{"kind", "other"}, {"message", "An ffmpeg download is already running"}}));

  auto cancelled = testing::run_request(application.dispatcher(), "cancel_ffmpeg_download", json::object());
  EXPECT_EQ(std::get<nlohmann::ordered_json>(cancelled), nullptr);
  auto outcome = first.get_future().get();
  EXPECT_EQ(download_error_of(outcome), json({{"kind", "other"}, {"message", "Cancelled"}}));
  EXPECT_FALSE(std::filesystem::exists(runtime() / ".tmp" / "sidecars.zip"));
  EXPECT_EQ(application.state().download_cancel.get(), nullptr);
  auto seen = progress.phases();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "verifying"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "started"), 1) << "the refused call sends nothing";

  // The handle is gone, so a new download may start again and now runs to its end.
  server.add_route("/fast.zip", TestRoute::bytes(archive));
  ScopedEnv fast({"TRACKWELD_FFMPEG_ARCHIVE_URL=" + server.url("/fast.zip")});
  auto again = testing::run_request(application.dispatcher(), "start_ffmpeg_download", json::object());
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(again)) << download_error_of(again);

  // The status and the probe lookup use the new tools at once.
  auto status = application.state().cached_ffmpeg_status.get();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->path, (runtime() / ("ffmpeg-" + std::string(TRACKWELD_TARGET_TRIPLE))).string());
  EXPECT_EQ(status->version, "ffmpeg version 8.1-test");
  auto ffprobe = ffmpeg::resolve_ffprobe();
  ASSERT_TRUE(ffprobe.has_value());
  EXPECT_EQ(ffprobe->executable, runtime() / ("ffprobe-" + std::string(TRACKWELD_TARGET_TRIPLE)));
}

TEST_F(DownloadCommand, AStalledTransferEndsWithTheRequestTimeout) {
  const std::string archive = tools_zip();
  server.add_route("/stalled.zip", TestRoute::throttled(archive, std::chrono::milliseconds(1500)));
  download::DownloadSettings settings{download::ArchivePin{server.url("/stalled.zip"), sha256_hex(archive),
                                                           archive.size()},
                                      std::chrono::seconds(2)};
  ScopedEnv env({"SSL_CERT_FILE=" + certificates.trusted.ca_cert.string()});
  CancelSignal never;
  auto outcome = download::download_and_install(settings, never, [](const nlohmann::ordered_json&) {});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, download::DownloadErrorKind::NoInternet) << outcome.error().message;
  EXPECT_NE(outcome.error().message.find("timed out"), std::string::npos) << outcome.error().message;
}

}  // namespace
}  // namespace trackweld
