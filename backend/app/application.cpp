#include "app/application.hpp"

#include <cstdlib>

#include <boost/asio/post.hpp>

#include "core/app_paths.hpp"
#include "core/logging.hpp"
#include "download/commands.hpp"
#include "execution/commands.hpp"
#include "execution/plan_records.hpp"
#include "execution/run_journal_reader.hpp"
#include "ffmpeg/commands.hpp"
#include "host/commands.hpp"
#include "media/meter_commands.hpp"
#include "media/sync_commands.hpp"
#include "storage/app_config.hpp"
#include "storage/commands.hpp"

namespace trackweld::app {

void start_logging(StderrLog stderr_log) {
  LogLevelChoice choice = choose_log_level(std::getenv("TRACKWELD_LOG"));
  const bool is_quiet = stderr_log == StderrLog::WarningsUnlessAsked && !choice.is_set;
  install_logger(choice, is_quiet ? std::optional(LogLevel::Warn) : std::nullopt);
  TW_INFO(log_targets::vlog, "trackweld backend booting (log level: " + choice.text + ")");
}

void finish_interrupted_runs() {
  auto app_dir = app_config_dir();
  if (!app_dir) return;
  execution::finish_interrupted_runs(execution::runs_folder(*app_dir));
}

void register_all_commands(CommandTable& table) {
  host::register_commands(table);
  ffmpeg::register_commands(table);
  media::register_sync_commands(table);
  media::register_meter_commands(table);
  download::register_download_commands(table);
  execution::register_commands(table);
  execution::register_run_journal_commands(table);
  storage::register_commands(table);
}

nlohmann::ordered_json bridge_contract() {
  CommandTable table;
  register_all_commands(table);
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const char* name : event_names::all) events.push_back(name);
  return {{"commands", command_contract(table)},
          {"events", std::move(events)},
          {"records", execution::records::contract_json()}};
}

RememberedFolders::Store config_folder_store() {
  return {[] {
            auto config = storage::load_app_config();
            return config ? config->dialog_folders : DialogFolderMap{};
          },
          [](const DialogFolderMap& folders) {
            auto saved =
                storage::update_app_config([&folders](storage::AppConfig& config) { config.dialog_folders = folders; });
            if (!saved) TW_WARN(log_targets::config, "the dialog folders were not kept: " + saved.error().message());
          }};
}

Application::Application(std::size_t pool_threads)
    : remembered_folders_(dialogs_, config_folder_store(), home_folder), pool_(pool_threads) {
  register_all_commands(table_);
  dispatcher_ = std::make_unique<Dispatcher>(table_, CommandContext{state_, events_, remembered_folders_,
                                                                    pool_.get_executor(), background_});
}

Application::~Application() { shutdown(); }

void Application::start_setup_task() {
  background_.post(pool_.get_executor(), [this] { ffmpeg::run_startup_task(state_); });
}

void Application::shutdown() {
  if (is_shut_down_) return;
  is_shut_down_ = true;
  state_.stopping.raise();
  state_.executions.with([](auto& executions) {
    for (auto& [id, signal] : executions) signal->raise();
  });
  if (auto download = state_.download_cancel.get()) download->raise();
  background_.wait_idle();
  pool_.join();
}

}  // namespace trackweld::app
