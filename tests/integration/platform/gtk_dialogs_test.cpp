// The native dialogs as commands use them: asked from a pool thread, shown on the GTK thread modal to
// the window, answered through the one-shot promise. Runs against a private Xvfb.
#include "platform/gtk_dialogs.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace trackweld::platform::desktop {
namespace {

using namespace std::chrono_literals;

// Xvfb on a display number it picks itself; the number arrives on its standard output.
class PrivateDisplay {
 public:
  // On any failure name_ stays empty, which the suite reads as "no display" and skips its tests.
  // With "-displayfd 1" the server writes its number to standard output once it is chosen, here a
  // pipe.
  PrivateDisplay() {
    auto xvfb = find_on_search_path("Xvfb");
    if (!xvfb) return;
    auto spawned = ChildProcess::spawn({*xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                        OutputMode::Pipe, OutputMode::Discard, {}});
    if (!std::holds_alternative<ChildProcess>(spawned)) return;
    server_.emplace(std::move(std::get<ChildProcess>(spawned)));
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The number may arrive in pieces, so reading goes on until the newline. Each poll waits at
    // most 200 ms, so the 20 s limit is looked at even when the server stays silent.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{server_->stdout_fd(), POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      char buffer[64];
      ssize_t n = ::read(server_->stdout_fd(), buffer, sizeof buffer);
      // End of output means the server has gone, so waiting longer is pointless.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // Output of "99" and a newline gives the display name ":99".
    if (text.find('\n') != std::string::npos) name_ = ":" + text.substr(0, text.find('\n'));
  }
  ~PrivateDisplay() {
    if (server_) {
      server_->kill();
      // Collects the killed server, so that no zombie process is left behind.
      server_->wait();
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
};

// Closes the dialogs before a test's pending answer is awaited on its way out, so a failed
// assertion ends the test instead of leaving it waiting for a dialog nobody answers.
struct DetachOnExit {
  // Declare this after the future. Locals are destroyed in reverse order, so detach runs before
  // the destructor of a std::async future, which blocks until its task ends.
  GtkDialogs& dialogs;
  ~DetachOnExit() { dialogs.detach(); }
};

// One display, one gtk_init for the whole suite (GTK cannot be initialised twice).
class GtkDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new PrivateDisplay();
    if (display_->name().empty()) return;
    // Must be set before gtk_init_check, which opens the display named here.
    setenv("DISPLAY", display_->name().c_str(), 1);
    // Keeps GTK's settings in memory, so the tests neither read nor change the user's own.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Returns false when no display can be opened, where gtk_init would end the process.
    is_gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    // A skip returns from here with window_ still null, and TearDown runs all the same; hence its
    // null check.
    if (!is_gtk_ready_) GTEST_SKIP() << "no X server (Xvfb) to show dialogs on";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
    dialogs_.attach(GTK_WINDOW(window_));
  }
  void TearDown() override {
    if (!window_) return;
    // Dialogs belong to the window, so they are closed and their waiting callers answered before
    // it is destroyed.
    dialogs_.detach();
    gtk_widget_destroy(window_);
    // The condition never holds, so this simply runs the main context for 100 ms and lets leftover
    // events finish before the next test.
    pump_until([] { return false; }, 100ms);
  }

  // Runs the GTK main context on this (the GTK) thread until `done` holds or the time is up.
  template <class Done>
  bool pump_until(Done done, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      // Does not block, so the deadline is always looked at again. It sleeps only when there was
      // nothing to dispatch.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    // Asks once more, because the condition may have come true in the last iteration.
    return done();
  }

  // The file chooser that the request opened, once it is on screen.
  GtkFileChooserDialog* wait_for_chooser() {
    GtkFileChooserDialog* found = nullptr;
    pump_until([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
          found = GTK_FILE_CHOOSER_DIALOG(item->data);
        }
      }
      // Frees the list alone; the windows in it still belong to GTK.
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }

  template <class T>
  T answer_of(std::future<T>& future) {
    // Blocking on the future here would deadlock: the pool thread waits for the dialog, and the
    // dialog needs this thread to run the GTK loop.
    bool is_answered = pump_until([&] { return future.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(is_answered) << "the dialog's answer did not arrive";
    // Closes the dialogs so that get() below receives an error instead of waiting forever.
    if (!is_answered) dialogs_.detach();
    return future.get();
  }

  static bool accepts(GtkFileFilter* filter, const char* name) {
    // The flags in contains tell GTK which fields are filled in, so the filter is tested on the
    // display name alone and no file has to exist.
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
  }

  static inline PrivateDisplay* display_ = nullptr;
  static inline bool is_gtk_ready_ = false;
  GtkWidget* window_ = nullptr;
  GtkDialogs dialogs_;
};

TEST_F(GtkDialogsTest, OpenIsModalFiltersRegardlessOfCaseAndCancelGivesNothing) {
  testing::TempDir folder;
  OpenFileRequest request{"Choose videos", {{"Video files", {"mp4", "mov"}}}, true, folder.path()};
  // open_files blocks until the dialog is answered, so it runs on a thread of its own.
  // launch::async forces that thread; a deferred task would start inside get(), on the GTK thread.
  auto answer = std::async(std::launch::async, [&] { return dialogs_.open_files(request); });
  DetachOnExit closes{dialogs_};

  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose videos");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  std::string current;
  // The chooser may not report its folder at once, so the loop runs until it does.
  pump_until([&] {
    char* text = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    current = text ? text : "";
    g_free(text);
    return !current.empty();
  });
  EXPECT_EQ(current, folder.path().string());

  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Video files");
  for (const char* name : {"clip.mov", "CLIP.MOV", "Clip.Mp4", "a.b.mp4"}) EXPECT_TRUE(accepts(filter, name)) << name;
  // The filter wants a dot and the extension at the very end: "mov" has no dot, and "clip.mov.txt"
  // ends in something else.
  for (const char* name : {"clip.wav", "clip.mov.txt", "mov", "clip.mp3"}) EXPECT_FALSE(accepts(filter, name)) << name;

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  auto chosen = answer_of(answer);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->empty());
}

TEST_F(GtkDialogsTest, SaveSuggestsTheNameConfirmsOverwriteAndReturnsThePath) {
  SaveFileRequest request{"Export preset", {{"Preset", {"json"}}}, std::string("My preset.json")};
  auto answer = std::async(std::launch::async, [&] { return dialogs_.save_file(request); });
  DetachOnExit closes{dialogs_};

  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "My preset.json");
  // GTK hands over a newly allocated string, so the caller has to free it.
  g_free(name);

  testing::TempDir folder;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
  // Accepting before the folder has changed would build the path from the old one, so wait until
  // the chooser reports the new folder.
  pump_until([&] {
    char* text = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    bool is_there = text && folder.path() == text;
    g_free(text);
    return is_there;
  });
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  auto chosen = answer_of(answer);
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->has_value());
  EXPECT_EQ(**chosen, (folder.path() / "My preset.json").string());
}

TEST_F(GtkDialogsTest, AClosingWindowAnswersEveryWaitingDialog) {
  auto answer = std::async(std::launch::async, [&] { return dialogs_.choose_folder(FolderRequest{"Output folder", {}}); });
  DetachOnExit closes{dialogs_};
  ASSERT_NE(wait_for_chooser(), nullptr);

  // Detaches while the pool thread still waits; its promise has to be answered with an error, not
  // left open.
  dialogs_.detach();
  auto chosen = answer_of(answer);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error().message(), "dialog channel closed");
  // And nothing more is shown once the window has gone.
  auto later = dialogs_.open_files(OpenFileRequest{});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message(), "dialog channel closed");
}

}  // namespace
}  // namespace trackweld::platform::desktop
