#include "support/command_wiring.hpp"

#include "app/application.hpp"
#include "support/dispatch_wait.hpp"

namespace trackweld::testing {

CommandWiring::CommandWiring(CommandHarnessOptions options)
    : dialogs_(options.dialogs ? *options.dialogs : no_dialogs_), pool_(options.threads) {
  if (options.commands) options.commands(table_);
  else app::register_all_commands(table_);
  dispatcher_ = std::make_unique<Dispatcher>(table_, CommandContext{state_, events_, dialogs_, pool_.get_executor(),
                                                                    background_});
}

CommandWiring::~CommandWiring() { pool_.join(); }

DispatchOutcome CommandWiring::call(const std::string& name, const nlohmann::json& arguments) {
  return run_request(*dispatcher_, name, arguments);
}

DispatchOutcome CommandWiring::call_with(DialogService& dialogs, const std::string& name,
                                         const nlohmann::json& arguments) {
  Dispatcher dispatcher(table_, CommandContext{state_, events_, dialogs, pool_.get_executor(), background_});
  return run_request(dispatcher, name, arguments);
}

void CommandWiring::start(const std::string& name, const nlohmann::json& arguments,
                          std::function<void(DispatchOutcome)> done) {
  start_request(*dispatcher_, name, arguments, std::move(done));
}

}  // namespace trackweld::testing
