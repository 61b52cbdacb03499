/*
 * Checks which links and paths are handed to the desktop's helper programs, and with exactly which
 * arguments. FakeDesktop puts recording scripts on PATH, a command runs through the harness, and
 * the test then reads what the script wrote down. The xdg-open helper runs detached, so its record
 * has to be waited for, while the gdbus record is read as soon as the command returns. PATH
 * belongs to the whole process, so each FakeDesktop must exist before its command runs, and the
 * tests keep one alive at a time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/opener.hpp"
#include "support/command_harness.hpp"

namespace trackweld {
namespace {

using testing::read_file;

// Fake desktop helpers first on the search path; each records its arguments, one per line, after
// a line with their count.
class FakeDesktop {
 public:
  // gdbus_exit_code picks the path under test: 0 means a file manager showed the file, anything
  // else makes the command fall back to xdg-open. The old PATH is saved in the initializer, before
  // the body replaces it.
  explicit FakeDesktop(bool with_xdg_open = true, int gdbus_exit_code = 1) : old_path_(std::getenv("PATH")) {
    if (with_xdg_open) testing::write_script(bin() / "xdg-open", recorder("xdg-open", 0));
    testing::write_script(bin() / "gdbus", recorder("gdbus", gdbus_exit_code));
    // The fakes first, then the tools the scripts themselves use; without the fake xdg-open, the
    // fakes alone, so that no real opener can be found.
    ::setenv("PATH", (bin().string() + (with_xdg_open ? ":/usr/bin:/bin" : "")).c_str(), 1);
  }
  // Runs before the members are destroyed, so PATH stops naming the temporary folder before that
  // folder goes.
  ~FakeDesktop() { ::setenv("PATH", old_path_.c_str(), 1); }

  std::filesystem::path bin() const { return folder_ / "bin"; }
  std::filesystem::path record(const std::string& tool) const { return folder_ / (tool + ".log"); }
  // Waits (bounded) for a detached helper to have written its record.
  std::string wait_for(const std::string& tool) const {
    // The script touches the .done marker after writing its log, so a record is complete once the
    // marker exists. At most 500 waits of 20 ms, about 10 seconds, then the log is read
    // regardless. The marker stays in place, so this waits only for a tool's first run per
    // FakeDesktop.
    for (int i = 0; i < 500 && !std::filesystem::exists(record(tool) += ".done"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(record(tool));
  }

 private:
  std::string recorder(const std::string& tool, int exit_code) const {
    const std::string log = record(tool).string();
    // printf repeats its format for each argument, so one link gives "1", then the link, each on
    // its own line. Output is appended: a second run would lengthen the record and break an exact
    // comparison. The log path stands in single quotes, so it may hold spaces but no single quote.
    return "printf '%s\\n' \"$#\" \"$@\" >> '" + log + "'\ntouch '" + log + ".done'\nexit " + std::to_string(exit_code);
  }
  testing::TempDir folder_;
  std::string old_path_;
};

TEST(OpenExternalUrl, OnlyWebMailAndPhoneLinksReachTheHandler) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/docs?q=1", true},
      {"http://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {"https://пример.рф", true},
      {"file:///etc", false},
      {"mailto:", false},
      {"mailto:x", false},
      {"mailto:@x", false},
      {"https://", false},
      {"https:// x", false},
      {"HTTPS://example.com", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https://ex\nample.com", false},
      {"https://example.com/\x1b[0m", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(host::is_allowed_url(url), allowed) << url;
}

TEST(OpenExternalUrl, RefusalsStartNothingAndLinksAreHandedOverVerbatim) {
  testing::IsolatedHome home;
  FakeDesktop desktop;
  testing::CommandHarness commands;
  for (const char* url : {"file:///etc", "mailto:"}) {
    auto error = commands.error("open_external_url", {{"url", url}});
    EXPECT_EQ(error.kind(), ErrorKind::Other);
    EXPECT_TRUE(error.message().starts_with("shell open failed: ")) << error.message();
  }
  // Shell metacharacters are just characters of the one argument: nothing runs them.
  const std::string marker = (home.home() / "pwned").string();
  // If a shell ever evaluated this link, either touch would create the marker file.
  const std::string url = "https://example.com/a?b=$(touch " + marker + ")&c=`touch " + marker + "`;|'\"";
  ASSERT_EQ(commands.ok("open_external_url", {{"url", url}}), nullptr);
  // Because records are appended, an exact match also speaks for the two refused links: a helper
  // started for one of them would add its own lines.
  EXPECT_EQ(desktop.wait_for("xdg-open"), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OpenInFileManager, FoldersOpenFilesAreShownInTheirFolder) {
  testing::TempDir place;
  // The space and the quotes matter below: the file's URI is passed to gdbus inside a
  // single-quoted string, which a raw quote would end early.
  testing::write_file(place / "my file's 'name'.mov", "");
  const std::string file = (place / "my file's 'name'.mov").string();
  {
    FakeDesktop desktop(true, /*gdbus_exit_code=*/0);
    testing::CommandHarness commands;
    ASSERT_EQ(commands.ok("open_in_file_manager", {{"args", {{"path", place.path().string()}}}}), nullptr);
    EXPECT_EQ(desktop.wait_for("xdg-open"), "1\n" + place.path().string() + "\n");
    // A folder goes straight to xdg-open. This has to be checked before the file case, which
    // creates the gdbus record.
    EXPECT_FALSE(std::filesystem::exists(desktop.record("gdbus")));

    ASSERT_EQ(commands.ok("open_in_file_manager", {{"args", {{"path", file}}}}), nullptr);
    // No waiting here: the command needs the exit code of gdbus to choose its next step, so the
    // script has finished by now. The 10 is the number of arguments that follow.
    EXPECT_EQ(read_file(desktop.record("gdbus")),
              "10\ncall\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n/org/freedesktop/"
              "FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n['" +
                  host::file_uri(file) + "']\n\"\"\n");
    EXPECT_TRUE(host::file_uri(file).ends_with("/my%20file%27s%20%27name%27.mov"));
  }
  {
    // No file manager on the bus: the file's folder opens instead, also for a path that is gone.
    FakeDesktop desktop(true, /*gdbus_exit_code=*/1);
    testing::CommandHarness commands;
    ASSERT_EQ(commands.ok("open_in_file_manager", {{"args", {{"path", (place / "gone.mov").string()}}}}), nullptr);
    EXPECT_EQ(desktop.wait_for("xdg-open"), "1\n" + place.path().string() + "\n");
  }
  {
    // The fake gdbus is still there and fails, but PATH holds no xdg-open. Both commands then
    // report the system's reason, each under its own prefix.
    FakeDesktop desktop(/*with_xdg_open=*/false);
    testing::CommandHarness commands;
    EXPECT_EQ(commands.error("open_in_file_manager", {{"args", {{"path", place.path().string()}}}}).message(),
              "open failed: No such file or directory");
    EXPECT_EQ(commands.error("open_external_url", {{"url", "https://example.com"}}).message(),
              "shell open failed: No such file or directory");
  }
}

}  // namespace
}  // namespace trackweld
