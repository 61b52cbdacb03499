#include "support/command_harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace trackweld::testing {

nlohmann::ordered_json CommandHarness::ok(const std::string& name, const nlohmann::json& arguments) {
  auto outcome = call(name, arguments);
  if (auto* result = std::get_if<nlohmann::ordered_json>(&outcome)) return *result;
  if (auto* error = std::get_if<AppError>(&outcome)) ADD_FAILURE() << name << " failed: " << error->message();
  else ADD_FAILURE() << name << " refused: " << std::get<BridgeRefusal>(outcome).text;
  return nullptr;
}

AppError CommandHarness::error(const std::string& name, const nlohmann::json& arguments) {
  auto outcome = call(name, arguments);
  if (auto* error = std::get_if<AppError>(&outcome)) return *error;
  if (auto* result = std::get_if<nlohmann::ordered_json>(&outcome))
    ADD_FAILURE() << name << " succeeded: " << result->dump();
  else ADD_FAILURE() << name << " refused: " << std::get<BridgeRefusal>(outcome).text;
  return AppError::other("(no error)");
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_soft_limit_ = limit.rlim_cur;
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_soft_limit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previous_handler_);
}

}  // namespace trackweld::testing
