// The run journals read at start-up: a run whose process is gone has its temporary outputs removed and is told
// once by take_interrupted_run; a live run's journal is left alone; anything that does not read as a journal is
// set aside, never acted on, and never a crash or a hang. The journals here are written by hand in the runner's
// format.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "execution/run_journal_reader.hpp"
#include "integration/serve/serve_process.hpp"
#include "os/process.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

namespace fs = std::filesystem;
using execution::InterruptedRuns;
using nlohmann::json;

// Field 22 of /proc/<pid>/stat, as the runner writes it.
std::string process_start(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int k = 3; k <= 22; ++k) fields >> field;
  return field;
}

// A pid whose process has ended (and been reaped).
pid_t ended_pid() {
  auto spawned = os::ChildProcess::spawn({"/bin/true", {}, os::OutputMode::Discard, os::OutputMode::Discard, {}});
  auto& child = std::get<os::ChildProcess>(spawned);
  child.wait();
  return child.pid();
}

class RunJournal : public ::testing::Test {
 protected:
  RunJournal() { fs::create_directories(runs); }

  fs::path journal(pid_t pid, const std::string& random = "0123456789abcdef") const {
    return runs / ("run-" + std::to_string(pid) + "-" + random + ".jsonl");
  }
  static json run_line(pid_t pid, const std::string& start, int operations) {
    return {{"kind", "run"},         {"executionId", "plan-1"},  {"pid", pid},
            {"processStart", start}, {"operations", operations}, {"startedAt", "2027-01-04T10:00:00Z"}};
  }
  static json started(const std::string& id, const fs::path& output, const fs::path& temporary) {
    return {{"kind", "started"}, {"operationId", id}, {"output", output.string()}, {"temporary", temporary.string()}};
  }
  static json ended(const std::string& id, const std::string& status) {
    return {{"kind", "ended"}, {"operationId", id}, {"status", status}};
  }
  static void write_lines(const fs::path& path, const std::vector<json>& lines) {
    std::string text;
    for (const auto& line : lines) text += line.dump() + "\n";
    testing::write_file(path, text);
  }
  // The temporary name the runner gives an output.
  fs::path temporary_of(const std::string& stem, const std::string& hex = "0badcafe") const {
    return out / ("." + stem + ".trackweld-" + hex + ".mp4");
  }
  // A run of 8: op-0..op-2 ended success, op-3 failed, op-4 and op-5 started and not ended (their temporaries
  // on disk), op-6 and op-7 never started.
  std::vector<json> eight_operations(pid_t pid, const std::string& start) {
    std::vector<json> lines = {run_line(pid, start, 8)};
    for (int k = 0; k < 6; ++k) {
      const std::string id = "op-" + std::to_string(k);
      const fs::path temporary = temporary_of("out-" + std::to_string(k));
      lines.push_back(started(id, out / ("out-" + std::to_string(k) + ".mp4"), temporary));
      if (k < 3) lines.push_back(ended(id, "success"));
      else if (k == 3) lines.push_back(ended(id, "failed"));
      else testing::write_file(temporary, "partial");
    }
    return lines;
  }

  InterruptedRuns finish(const execution::JournalLimits& limits = {}) {
    return execution::finish_interrupted_runs(runs, limits);
  }
  std::optional<InterruptedRuns> take() {
    auto taken = execution::take_interrupted_run(runs);
    EXPECT_TRUE(taken.has_value());
    return taken ? *taken : std::nullopt;
  }

  testing::IsolatedHome home;
  testing::TempDir media;
  fs::path runs = home.app_dir() / "runs";
  fs::path out = media / "out";
};

TEST_F(RunJournal, ARunWhoseProcessIsGoneLosesItsTemporariesAndIsToldOnce) {
  fs::create_directories(out);
  const pid_t pid = ended_pid();
  write_lines(journal(pid), eight_operations(pid, "12345"));
  // A finished output and the user's own files beside the temporaries stay.
  testing::write_file(out / "out-0.mp4", "whole");
  testing::write_file(out / "keep.mp4", "mine");

  EXPECT_EQ(finish(), (InterruptedRuns{3, 5}));
  EXPECT_FALSE(fs::exists(journal(pid)));
  EXPECT_FALSE(fs::exists(temporary_of("out-4")));
  EXPECT_FALSE(fs::exists(temporary_of("out-5")));
  EXPECT_EQ(testing::read_file(out / "out-0.mp4"), "whole");
  EXPECT_EQ(testing::read_file(out / "keep.mp4"), "mine");

  // A second interrupted run adds to the notice not yet taken.
  const pid_t other = ended_pid();
  write_lines(journal(other, "fedcba9876543210"), {run_line(other, "777", 2), ended("x", "skipped")});
  EXPECT_EQ(finish(), (InterruptedRuns{1, 1}));
  EXPECT_EQ(finish(), (InterruptedRuns{0, 0}));  // nothing left to read

  EXPECT_EQ(take(), (InterruptedRuns{4, 6}));
  EXPECT_EQ(take(), std::nullopt);
}

TEST_F(RunJournal, ALiveRunIsLeftAloneAndAReusedPidIsNot) {
  fs::create_directories(out);
  // This very process, started when it says: its run goes on.
  const pid_t self = ::getpid();
  write_lines(journal(self), eight_operations(self, process_start(self)));
  EXPECT_EQ(finish(), (InterruptedRuns{0, 0}));
  EXPECT_TRUE(fs::exists(journal(self)));
  EXPECT_TRUE(fs::exists(temporary_of("out-4")));
  EXPECT_EQ(take(), std::nullopt);

  // The same pid with another start time is another process: the journal's run has ended.
  write_lines(journal(self), eight_operations(self, process_start(self) + "0"));
  EXPECT_EQ(finish(), (InterruptedRuns{3, 5}));
  EXPECT_FALSE(fs::exists(journal(self)));
  EXPECT_FALSE(fs::exists(temporary_of("out-4")));

  // An empty journal (its run had not written its first line) of a live pid waits; of a gone one goes.
  testing::write_file(journal(self), "");
  const pid_t gone = ended_pid();
  testing::write_file(journal(gone), "");
  finish();
  EXPECT_TRUE(fs::exists(journal(self)));
  EXPECT_FALSE(fs::exists(journal(gone)));
}

// Only a regular file named as a temporary output, in its output's folder, is removed.
TEST_F(RunJournal, OnlyTemporaryOutputsAreRemoved) {
  fs::create_directories(out / "elsewhere");
  const pid_t pid = ended_pid();
  struct Case {
    std::string what;
    fs::path output, temporary;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"a temporary", out / "a.mp4", out / ".a.trackweld-0123abcd.mp4", true},
      {"a temporary of a name without extension", out / "b", out / ".b.trackweld-89abcdef", true},
      {"the user's file", out / "c.mp4", out / "c.mp4", false},
      {"a hidden file of the user", out / "d.mp4", out / ".d.mp4", false},
      {"upper-case digits", out / "e.mp4", out / ".e.trackweld-0123ABCD.mp4", false},
      {"seven digits", out / "f.mp4", out / ".f.trackweld-0123abc.mp4", false},
      {"in another folder", out / "g.mp4", out / "elsewhere" / ".g.trackweld-0123abcd.mp4", false},
      {"a relative path", "out/h.mp4", "out/.h.trackweld-0123abcd.mp4", false},
      {"a folder", out / "i.mp4", out / ".i.trackweld-0123abcd.mp4", false},
  };
  std::vector<json> lines = {run_line(pid, "1", static_cast<int>(cases.size()))};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    lines.push_back(started("op-" + std::to_string(k), cases[k].output, cases[k].temporary));
    if (cases[k].what == "a folder") fs::create_directories(cases[k].temporary);
    else if (cases[k].temporary.is_absolute()) testing::write_file(cases[k].temporary, "x");
  }
  // A link named as a temporary: the link may go, never what it points to.
  const fs::path target = media / "target.mp4";
  testing::write_file(target, "pointed at");
  fs::create_symlink(target, out / ".j.trackweld-0123abcd.mp4");
  lines.push_back(started("op-link", out / "j.mp4", out / ".j.trackweld-0123abcd.mp4"));
  write_lines(journal(pid), lines);

  finish();
  for (const auto& c : cases) {
    if (c.temporary.is_absolute()) {
      EXPECT_EQ(fs::exists(c.temporary), !c.removed) << c.what;
    }
  }
  EXPECT_EQ(testing::read_file(target), "pointed at");
}

// Whatever does not read as a journal is set aside under `.bad`, its temporaries untouched, with a warning.
TEST_F(RunJournal, AJournalThatDoesNotReadIsSetAside) {
  fs::create_directories(out);
  const fs::path temporary = temporary_of("kept");
  testing::write_file(temporary, "partial");
  const json first = run_line(0, "1", 2);
  const std::string good_start = first.dump() + "\n" + started("a", out / "kept.mp4", temporary).dump() + "\n";
  struct Case {
    std::string what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"not JSON", good_start + "{\"kind\":\"ended\",\"operationId\":\"a\",\"sta"},
      {"a torn line in the middle", good_start + "{\"kind\":\"end\n" + ended("a", "success").dump() + "\n"},
      {"a first line that is not the run's", started("a", out / "kept.mp4", temporary).dump() + "\n"},
      {"a started line without its temporary", first.dump() + "\n{\"kind\":\"started\",\"operationId\":\"a\"}\n"},
      {"an array", "[1,2,3]\n"},
      {"nesting 30,000 deep", good_start + "{\"kind\":" + std::string(30'000, '[') + "\n"},
      {"a line past the bound", good_start + "{\"kind\":\"x\",\"pad\":\"" + std::string(70'000, 'p') + "\"}\n"},
      {"bytes that are not text", std::string("\xff\xfe\x00\x01", 4) + "\n"},
  };
  testing::LogCapture log;
  std::vector<fs::path> paths;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const pid_t pid = ended_pid();
    std::string text = cases[k].text;
    // The run line names the journal's pid.
    if (auto at = text.find("\"pid\":0"); at != std::string::npos)
      text.replace(at, 7, "\"pid\":" + std::to_string(pid));
    paths.push_back(journal(pid));
    testing::write_file(paths.back(), text);
  }
  EXPECT_EQ(finish(), (InterruptedRuns{0, 0}));
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_FALSE(fs::exists(paths[k])) << cases[k].what;
    EXPECT_TRUE(fs::exists(fs::path(paths[k].string() + ".bad"))) << cases[k].what;
  }
  EXPECT_TRUE(fs::exists(temporary));
  EXPECT_NE(log.text().find("set aside as"), std::string::npos) << log.text();
  EXPECT_EQ(take(), std::nullopt);

  // A FIFO in a journal's place is set aside without waiting for a writer; so is one past the size bound.
  const pid_t fifo_pid = ended_pid();
  ASSERT_EQ(::mkfifo(journal(fifo_pid).c_str(), 0600), 0);
  const pid_t large_pid = ended_pid();
  write_lines(journal(large_pid), {run_line(large_pid, "1", 1), ended("a", "success")});
  execution::JournalLimits small;
  small.max_journal_bytes = 64;
  EXPECT_EQ(finish(small), (InterruptedRuns{0, 0}));
  EXPECT_TRUE(fs::exists(fs::path(journal(fifo_pid).string() + ".bad")));
  EXPECT_TRUE(fs::exists(fs::path(journal(large_pid).string() + ".bad")));
}

TEST_F(RunJournal, AStartReadsAtMostItsCountOfJournalsAndTheRestWait) {
  for (int k = 0; k < 5; ++k) {
    const pid_t pid = ended_pid();
    write_lines(journal(pid), {run_line(pid, "1", 1), ended("a", "success")});
  }
  execution::JournalLimits two;
  two.max_journals = 2;
  EXPECT_EQ(finish(two), (InterruptedRuns{2, 0}));
  EXPECT_EQ(finish(two), (InterruptedRuns{2, 0}));
  EXPECT_EQ(finish(two), (InterruptedRuns{1, 0}));
  EXPECT_EQ(take(), (InterruptedRuns{5, 0}));
}

TEST_F(RunJournal, ANoticeThatDoesNotReadIsSetAside) {
  for (const std::string text : {"{\"finished\":-1,\"unfinished\":2}", "[[[[[[", "{\"finished\":1}"}) {
    testing::write_file(runs / "interrupted.json", text);
    EXPECT_EQ(take(), std::nullopt) << text;
    EXPECT_TRUE(fs::exists(runs / "interrupted.json.bad")) << text;
  }
  // A run told after a bad notice starts a new one.
  testing::write_file(runs / "interrupted.json", "not json");
  const pid_t pid = ended_pid();
  write_lines(journal(pid), {run_line(pid, "1", 3), ended("a", "success")});
  finish();
  EXPECT_EQ(take(), (InterruptedRuns{1, 2}));
}

// Every start reads them before any command runs: invoke here, and serve.
TEST_F(RunJournal, EveryStartOfTheProgramReadsThemAndTheCommandTellsOnce) {
  fs::create_directories(out);
  const pid_t pid = ended_pid();
  write_lines(journal(pid), eight_operations(pid, "1"));

  auto info = testing::run_trackweld({"invoke", "get_platform_info"});
  EXPECT_EQ(info.exit_code, 0) << info.stderr_text;
  EXPECT_FALSE(fs::exists(temporary_of("out-4")));
  EXPECT_FALSE(fs::exists(journal(pid)));

  const pid_t second = ended_pid();
  write_lines(journal(second), {run_line(second, "1", 4), ended("a", "success"), ended("b", "skipped")});
  {
    testing::ServeProcess server;
    ASSERT_TRUE(server.is_serving()) << server.address_line();
    EXPECT_FALSE(fs::exists(journal(second)));
  }

  auto taken = testing::run_trackweld({"invoke", "take_interrupted_run"});
  EXPECT_EQ(taken.exit_code, 0) << taken.stderr_text;
  EXPECT_EQ(taken.stdout_text, "{\"finished\":5,\"unfinished\":7}\n");
  EXPECT_EQ(testing::run_trackweld({"invoke", "take_interrupted_run"}).stdout_text, "null\n");
  EXPECT_EQ(testing::run_trackweld({"invoke", "take_interrupted_run", R"({"args":{}})"}).exit_code, 2);
}

}  // namespace
}  // namespace trackweld
