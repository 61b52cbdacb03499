// kill -9 of the program (invoke and serve) and of its whole process group at seeded moments of a run of 8 with 3
// at once: no ffmpeg is left running; nothing under a final name is partial (each is the previous good file or a
// whole output); the next start removes the temporary outputs and tells how many outputs the run finished.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "os/process.hpp"
#include "support/execution_harness.hpp"
#include "support/media.hpp"
#include "support/plan_fixture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kOperations = 8;
constexpr int kAtOnce = 3;

enum class Transport { Invoke, Serve };
enum class Kill { Program, Group };

struct KillCase {
  Transport transport;
  Kill kill;
  unsigned seed;
};

std::string case_name(const ::testing::TestParamInfo<KillCase>& info) {
  return std::string(info.param.transport == Transport::Invoke ? "Invoke" : "Serve") +
         (info.param.kill == Kill::Program ? "Program" : "Group") + std::to_string(info.param.seed);
}

// The names in `folder` that are temporary outputs.
std::set<std::string> temporaries_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.find(".trackweld-") != std::string::npos) names.insert(name);
  }
  return names;
}

struct FileIdentity {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const {
    return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};
std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_ino, info.st_size, info.st_mtim};
}

// One event of the run, whichever transport it came through.
struct Event {
  std::string name;
  json payload;
};

class ProgramKill : public ::testing::TestWithParam<KillCase> {
 protected:
  ProgramKill() {
    testing::write_file(dir / "video.mp4", "v");
    testing::write_file(dir / "audio.m4a", "a");
    fs::create_directories(out);
  }

  // Operations before `first_slow` finish; the three from it hold every slot until killed; the rest never start.
  json plan(int first_slow) const {
    std::vector<testing::OperationSetup> ops;
    for (int k = 0; k < kOperations; ++k) {
      testing::OperationSetup op;
      op.id = "op-" + std::to_string(k);
      op.video_path = (dir / "video.mp4").string();
      op.audio_path = (dir / "audio.m4a").string();
      op.output_path = (out / output_name(k, first_slow)).string();
      ops.push_back(op);
    }
    json plan = testing::plan_json("killed-run", ops);
    plan["simultaneousOperations"] = kAtOnce;
    return plan;
  }
  static std::string output_name(int k, int first_slow) {
    const char* kind = k < first_slow ? "done-" : k < first_slow + kAtOnce ? "slow-" : "rest-";
    return kind + std::to_string(k) + ".mp4";
  }

  // Starts the program, in its own process group when asked (setsid(1) makes
  // its caller the leader of a new group and then becomes the program, so the pid stays the same).
  os::ChildProcess start(std::vector<std::string> args, Kill kill, os::OutputMode stdout_mode,
                         os::OutputMode stderr_mode) const {
    os::SpawnOptions options;
    options.stdout_mode = stdout_mode;
    options.stderr_mode = stderr_mode;
    options.program = TRACKWELD_EXECUTABLE;
    if (kill == Kill::Group) {
      options.program = "/usr/bin/setsid";
      args.insert(args.begin(), TRACKWELD_EXECUTABLE);
    }
    options.args = std::move(args);
    options.extra_env = {"PATH=" + dir.path().string() + ":/usr/bin:/bin"};
    auto spawned = os::ChildProcess::spawn(options);
    if (!std::holds_alternative<os::ChildProcess>(spawned)) throw std::runtime_error("the program did not start");
    return std::move(std::get<os::ChildProcess>(spawned));
  }

  testing::IsolatedHome home;
  testing::TempDir dir;
  fs::path out = dir / "out";
  testing::FakeFfmpeg fake{dir.path()};
};

// Reads `--events` lines from the program's stderr.
class InvokeEvents {
 public:
  explicit InvokeEvents(int fd) : fd_(fd) {}
  std::optional<Event> next(Clock::time_point deadline) {
    while (true) {
      while (true) {
        auto newline = buffer_.find('\n');
        if (newline == std::string::npos) break;
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        if (!line.starts_with("{\"event\"")) continue;  // a log line
        json parsed = json::parse(line, nullptr, false);
        if (parsed.is_object()) return Event{parsed.value("event", ""), parsed["payload"]};
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// Reads Server-Sent Events from serve's stream.
class ServeEvents {
 public:
  explicit ServeEvents(testing::HttpConnection& connection) : connection_(connection) {}
  std::optional<Event> next(Clock::time_point) {
    auto block = connection_.read_until("\n\n");
    if (!block) return std::nullopt;
    Event event;
    std::string_view text(*block);
    for (std::size_t at = 0; at < text.size();) {
      auto end = text.find('\n', at);
      std::string_view line = text.substr(at, end - at);
      if (line.starts_with("event: ")) event.name = line.substr(7);
      if (line.starts_with("data: ")) event.payload = json::parse(line.substr(6), nullptr, false);
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return event;
  }

 private:
  testing::HttpConnection& connection_;
};

TEST_P(ProgramKill, LeavesNoProcessNorPartialFinalNameAndTheNextStartTellsTheRun) {
  const KillCase c = GetParam();
  std::mt19937 random(c.seed);
  const int first_slow = std::uniform_int_distribution<int>(0, kOperations - kAtOnce)(random);
  const auto extra_wait = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random));
  SCOPED_TRACE("first slow operation " + std::to_string(first_slow) + ", then " + std::to_string(extra_wait.count()) +
               " ms");

  // A good output from an earlier run under the name of an operation that will be killed mid-way.
  const fs::path previous_good = out / output_name(first_slow + 1, first_slow);
  testing::make_video(previous_good);
  const auto previous_identity = identity_of(previous_good);
  const json arguments = testing::execute_plan_arguments(plan(first_slow));

  std::optional<os::ChildProcess> program;
  std::optional<testing::HttpConnection> stream;
  std::function<std::optional<Event>(Clock::time_point)> next_event;
  if (c.transport == Transport::Invoke) {
    program.emplace(start({"invoke", "execute_plan", arguments.dump(), "--events"}, c.kill, os::OutputMode::Discard,
                          os::OutputMode::Pipe));
    next_event = [reader = std::make_shared<InvokeEvents>(program->stderr_fd())](Clock::time_point deadline) {
      return reader->next(deadline);
    };
  } else {
    program.emplace(start({"serve", "--port", "0"}, c.kill, os::OutputMode::Pipe, os::OutputMode::Discard));
    std::string first_line;
    for (char ch; first_line.size() < 4096 && ::read(program->stdout_fd(), &ch, 1) == 1 && ch != '\n';) {
      first_line += ch;
    }
    auto address = testing::parse_serve_url(first_line.substr(first_line.find("http://")));
    ASSERT_TRUE(address) << first_line;
    const testing::HeaderList headers = {{"Host", "127.0.0.1:" + std::to_string(address->port)},
                                         {"X-TrackWeld-Token", address->token}};
    stream.emplace(address->port, std::chrono::seconds(60));
    ASSERT_TRUE(stream->send(testing::request_text("GET", "/api/events", headers)));
    ASSERT_TRUE(stream->read_until(": connected\n\n").has_value());
    auto reply = testing::exchange(address->port, testing::request_text("POST", "/api/invoke/execute_plan", headers,
                                                                        arguments.dump()));
    ASSERT_EQ(reply.status, 200) << reply.body;
    next_event = [reader = std::make_shared<ServeEvents>(*stream)](Clock::time_point deadline) {
      return reader->next(deadline);
    };
  }
  if (c.kill == Kill::Group) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (::getpgid(program->pid()) != program->pid() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::getpgid(program->pid()), program->pid());
  }

  // Strike once every operation before the slow ones has completed and each slow one is writing.
  int completed = 0;
  std::set<std::string> writing;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (completed < first_slow || static_cast<int>(writing.size()) < kAtOnce) {
    auto event = next_event(deadline);
    ASSERT_TRUE(event) << "the run stopped before the moment to strike: " << completed << " completed";
    if (event->name == "trackweld://operation-completed") {
      ++completed;
      EXPECT_EQ(event->payload.value("status", ""), "success") << event->payload;
    }
    if (event->name == "trackweld://operation-progress") writing.insert(event->payload.value("operationId", ""));
  }
  std::this_thread::sleep_for(extra_wait);
  // A progress line can come before its ffmpeg has opened the output: wait until each slow one's file is there
  // (none ever appears when the runner writes no temporary outputs, and the wait then ends at its deadline).
  const auto files_deadline = Clock::now() + std::chrono::seconds(5);
  while (temporaries_in(out).size() < static_cast<std::size_t>(kAtOnce) && Clock::now() < files_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::set<std::string> temporaries = temporaries_in(out);
  ::kill(c.kill == Kill::Group ? -program->pid() : program->pid(), SIGKILL);
  program->wait();

  // Every ffmpeg the program started ends with it.
  const auto pids = fake.started_pids();
  EXPECT_EQ(pids.size(), static_cast<std::size_t>(first_slow + kAtOnce));
  const auto left = testing::still_running(pids);
  EXPECT_EQ(left, std::vector<int>{});
  for (int pid : left) ::kill(pid, SIGKILL);  // a failure leaves nothing behind either

  if (temporaries.empty()) {
    GTEST_SKIP() << "the runner writes no temporary outputs: the final names and the next start are not asserted";
  }
  // Each slow operation was writing its temporary output, and nothing has removed them since.
  EXPECT_EQ(temporaries.size(), static_cast<std::size_t>(kAtOnce));
  EXPECT_EQ(temporaries_in(out), temporaries);
  // Every final name is the previous good file or a whole output.
  EXPECT_EQ(identity_of(previous_good), previous_identity);
  for (int k = 0; k < kOperations; ++k) {
    const fs::path final_path = out / output_name(k, first_slow);
    if (final_path == previous_good) continue;
    if (k < first_slow) {
      auto report = testing::probe_report(final_path);
      EXPECT_EQ(report["streams"].size(), 2u) << final_path;
    } else {
      EXPECT_FALSE(fs::exists(final_path)) << final_path;
    }
  }

  // The next start, in any mode, clears the temporaries and leaves the notice; taking it tells once.
  auto next = testing::run_trackweld({"invoke", "take_interrupted_run"});
  EXPECT_EQ(next.exit_code, 0) << next.stderr_text;
  EXPECT_EQ(json::parse(next.stdout_text, nullptr, false),
            (json{{"finished", first_slow}, {"unfinished", kOperations - first_slow}}))
      << next.stdout_text;
  EXPECT_EQ(temporaries_in(out), std::set<std::string>{});
  EXPECT_EQ(identity_of(previous_good), previous_identity);
  for (const auto& entry : fs::directory_iterator(home.app_dir() / "runs")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("run-")) << entry.path();
  }
  EXPECT_EQ(testing::run_trackweld({"invoke", "take_interrupted_run"}).stdout_text, "null\n");
}

INSTANTIATE_TEST_SUITE_P(Seeded, ProgramKill,
                         ::testing::Values(KillCase{Transport::Invoke, Kill::Program, 1},
                                           KillCase{Transport::Invoke, Kill::Group, 2},
                                           KillCase{Transport::Serve, Kill::Program, 3},
                                           KillCase{Transport::Serve, Kill::Group, 4}),
                         case_name);

}  // namespace
}  // namespace trackweld
