// The native dialogs as commands use them: asked from a pool thread, shown on the GTK thread modal to
// the window, answered through the one-shot promise. Runs against a private Xvfb.
#include "desktop/gtk_dialogs.hpp"

#include "core/dialog_folders.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/gtk_display.hpp"
#include "support/temp_home.hpp"

namespace trackweld::desktop {
namespace {

using namespace std::chrono_literals;

// Closes the dialogs before a test's pending answer is awaited on its way out, so a failed
// assertion ends the test instead of leaving it waiting for a dialog nobody answers.
struct DetachOnExit {
  GtkDialogs& dialogs;
  ~DetachOnExit() { dialogs.detach(); }
};

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::gtk_on_private_display()) GTEST_SKIP() << "no X server (Xvfb) to show dialogs on";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
    dialogs_.attach(GTK_WINDOW(window_));
  }
  void TearDown() override {
    if (!window_) return;
    dialogs_.detach();
    gtk_widget_destroy(window_);
    pump_until([] { return false; }, 100);
  }

  template <class Done>
  bool pump_until(Done done, int limit_ms = 20000) {
    return testing::pump_gtk_until(done, limit_ms);
  }

  // The folder a chooser shows, once it has settled on one.
  std::string current_folder_of(GtkFileChooserDialog* chooser, const std::filesystem::path& expected) {
    std::string current;
    pump_until([&] {
      char* text = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      current = text ? text : "";
      g_free(text);
      return current == expected.string();
    });
    return current;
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
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }

  template <class T>
  T answer_of(std::future<T>& future) {
    bool is_answered = pump_until([&] { return future.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(is_answered) << "the dialog's answer did not arrive";
    if (!is_answered) dialogs_.detach();
    return future.get();
  }

  static bool accepts(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
  }

  GtkWidget* window_ = nullptr;
  GtkDialogs dialogs_;
};

TEST_F(GtkDialogsTest, OpenIsModalFiltersRegardlessOfCaseAndCancelGivesNothing) {
  testing::TempDir folder;
  OpenFileRequest request{"Choose videos", {{"Video files", {"mp4", "mov"}}}, true, folder.path(), DialogPurpose::None};
  auto answer = std::async(std::launch::async, [&] { return dialogs_.open_files(request); });
  DetachOnExit closes{dialogs_};

  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose videos");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  std::string current;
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
  for (const char* name : {"clip.wav", "clip.mov.txt", "mov", "clip.mp3"}) EXPECT_FALSE(accepts(filter, name)) << name;

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  auto chosen = answer_of(answer);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->empty());
}

TEST_F(GtkDialogsTest, SaveSuggestsTheNameConfirmsOverwriteAndReturnsThePath) {
  SaveFileRequest request{
      "Export preset", {{"Preset", {"json"}}}, std::string("My preset.json"), std::nullopt, DialogPurpose::None};
  auto answer = std::async(std::launch::async, [&] { return dialogs_.save_file(request); });
  DetachOnExit closes{dialogs_};

  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "My preset.json");
  g_free(name);

  testing::TempDir folder;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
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
  // Asked without a title, as select_folder does: the dialog still says what it is for.
  auto answer = std::async(std::launch::async, [&] { return dialogs_.choose_folder(FolderRequest{}); });
  DetachOnExit closes{dialogs_};
  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select Folder");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);

  dialogs_.detach();
  auto chosen = answer_of(answer);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error().message(), "dialog channel closed");
  // And nothing more is shown once the window has gone.
  auto later = dialogs_.open_files(OpenFileRequest{});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message(), "dialog channel closed");
}

// The native dialogs behind the remembered folders, as the window has them: the first dialog for a purpose opens in
// the home folder, the next in the folder of the last choice; a save opens where the last export went.
TEST_F(GtkDialogsTest, EachPurposeOpensWhereItsLastChoiceWasMade) {
  testing::IsolatedHome home;
  testing::TempDir season;
  testing::write_file(season / "ep01.mp4", "");
  testing::TempDir exports;
  DialogFolderMap stored{{"presets", exports.path().string()}};
  RememberedFolders remembered(dialogs_,
                               {[&] { return stored; }, [&](const DialogFolderMap& folders) { stored = folders; }},
                               [&]() -> std::optional<std::filesystem::path> { return home.home(); });
  DetachOnExit closes{dialogs_};

  OpenFileRequest videos{"", {{"Video files", {"mp4"}}}, true, std::nullopt, DialogPurpose::Videos};
  auto first = std::async(std::launch::async, [&] { return remembered.open_files(videos); });
  GtkFileChooserDialog* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(current_folder_of(chooser, home.home()), home.home().string());
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), (season / "ep01.mp4").c_str());
  pump_until([&] {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    bool is_selected = chosen && season / "ep01.mp4" == chosen;
    g_free(chosen);
    return is_selected;
  });
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  auto chosen = answer_of(first);
  ASSERT_TRUE(chosen.has_value());
  ASSERT_EQ(*chosen, std::vector<std::string>{(season / "ep01.mp4").string()});
  EXPECT_EQ(stored, (DialogFolderMap{{"presets", exports.path().string()}, {"videos", season.path().string()}}));

  auto second = std::async(std::launch::async, [&] { return remembered.open_files(videos); });
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(current_folder_of(chooser, season.path()), season.path().string());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(answer_of(second).value().empty());
  pump_until([] { return false; }, 100);  // the cancelled chooser goes before the next one is looked for

  SaveFileRequest save{"", {{"Preset", {"json"}}}, std::string("p.json"), std::nullopt, DialogPurpose::Presets};
  auto third = std::async(std::launch::async, [&] { return remembered.save_file(save); });
  chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(current_folder_of(chooser, exports.path()), exports.path().string());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_FALSE(answer_of(third).value().has_value());
}

}  // namespace
}  // namespace trackweld::desktop
