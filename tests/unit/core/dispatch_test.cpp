#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/application.hpp"
#include "core/protocol.hpp"
#include "support/command_harness.hpp"
#include "support/dispatch_wait.hpp"
#include "support/refusal_cases.hpp"

namespace trackweld {
namespace {

struct EchoArgs {
  std::string path;
};

class DispatchTest : public ::testing::Test {
 protected:
  void add_commands(CommandTable& table) {
    table.add_keyed<EchoArgs>(
        "echo_path", "args", {{"path", ArgType::String}},
        [](const Json& value) {
          decode::require_object(value, "args");
          return EchoArgs{decode::required_string(value, "path")};
        },
        [this](CommandContext&, EchoArgs args) -> CommandResult {
          ++runs;
          return nlohmann::ordered_json(args.path);
        });
    table.add_plain("throws", [](CommandContext&) -> CommandResult { throw std::runtime_error("boom"); });
    table.add_plain("fails", [](CommandContext&) -> CommandResult { return fail(AppError::probe("nope")); });
  }

  DispatchOutcome call(const std::string& name, const Json& arguments) { return commands.call(name, arguments); }

  int runs = 0;
  testing::CommandHarness commands{{[this](CommandTable& table) { add_commands(table); }}};
  const CommandTable& table = commands.table();
};

TEST_F(DispatchTest, RefusesUndecodableCallsWithoutRunningThem) {
  const std::pair<const char*, Json> calls[] = {
      {"echo_path", Json::object()},
      {"echo_path", Json{{"args", Json::object()}}},
      {"echo_path", Json{{"args", {{"path", 5}}}}},
      {"echo_path", Json{{"args", {{"path", "/x"}, {"surplus", true}}}}},
      {"echo_path", Json{{"args", {{"path", "/x"}}}, {"surplus", true}}},
      {"echo_path", Json{{"path", "/x"}}},
      {"echo_path", Json::array()},
      {"Echo_Path", Json{{"args", {{"path", "/x"}}}}},
  };
  for (const auto& [name, arguments] : calls) {
    SCOPED_TRACE(name + std::string(" ") + arguments.dump());
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(call(name, arguments)));
  }
  EXPECT_EQ(runs, 0);
}

// The words of each refusal, from the decoding every transport shares.
TEST(RequestDecoding, RefusesEachSharedCaseWithItsWords) {
  testing::CommandHarness commands;
  const CommandTable& table = commands.table();
  for (const auto& c : testing::refusal_cases()) {
    SCOPED_TRACE(c.what);
    auto decoded = protocol::decode_request(table, c.command, c.arguments);
    ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(decoded));
    EXPECT_EQ(std::get<BridgeRefusal>(decoded).text, c.refusal);
  }
}

TEST_F(DispatchTest, ResultsErrorsAndEscapedExceptions) {
  auto ok = call("echo_path", Json{{"args", {{"path", "/a b"}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(ok));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(ok), "/a b");

  auto failed = call("fails", Json::object());
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  EXPECT_EQ(std::get<AppError>(failed).message(), "Probe failed: nope");

  auto thrown = call("throws", Json::object());
  ASSERT_TRUE(std::holds_alternative<AppError>(thrown));
  EXPECT_EQ(std::get<AppError>(thrown).kind(), ErrorKind::Other);
}

TEST_F(DispatchTest, ArgumentTextWithADuplicateKeyIsRefused) {
  Dispatcher& dispatcher = commands.dispatcher();
  std::promise<DispatchOutcome> reply;
  dispatcher.run(protocol::decode_request(table, "echo_path", R"({"args":{"path":"/a","path":"/b"}})"),
                 [&](DispatchOutcome outcome) { reply.set_value(std::move(outcome)); });
  EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(reply.get_future().get()));
  EXPECT_EQ(runs, 0);
}

// Commands of one lane run at most its number at a time, the rest as places free up, and they never take
// the pool's workers from other commands: with the lane full and more of it waiting, a plain command is answered.
TEST(DispatchLanes, ALaneRunsItsNumberAtATimeAndLeavesTheRestOfThePool) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  bool released = false;
  std::vector<int> order;
  CommandTraits lane;
  lane.lane = CommandLane{"slow", 2};
  auto add_commands = [&](CommandTable& table) {
    table.add_keyed<int>(
        "slow", "n", ArgType::Object, [](const Json& value) { return value.get<int>(); },
        [&](CommandContext&, int n) -> CommandResult {
          std::unique_lock lock(mutex);
          order.push_back(n);
          most = std::max(most, ++running);
          changed.notify_all();
          changed.wait(lock, [&] { return released; });
          --running;
          return nlohmann::ordered_json(n);
        },
        lane);
    table.add_plain("quick", [](CommandContext&) -> CommandResult { return nlohmann::ordered_json("quick"); });
  };
  testing::CommandHarness commands({add_commands, nullptr, 3});
  Dispatcher& dispatcher = commands.dispatcher();

  std::vector<std::promise<DispatchOutcome>> replies(6);
  for (int n = 0; n < 6; ++n) {
    testing::start_request(dispatcher, "slow", Json{{"n", n}},
                           [&replies, n](DispatchOutcome outcome) { replies[n].set_value(std::move(outcome)); });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 2; }));
  }
  auto quick = testing::run_request(dispatcher, "quick", Json::object());
  EXPECT_EQ(std::get<nlohmann::ordered_json>(quick), "quick");
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  for (int n = 0; n < 6; ++n) EXPECT_EQ(std::get<nlohmann::ordered_json>(replies[n].get_future().get()), n);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(order.size(), 6u);
  // The first two came first; the others waited (two places free up at once, so those two may start either way).
  std::sort(order.begin(), order.begin() + 2);
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 2), (std::vector<int>{0, 1}));
  commands.join();
}

TEST(StrictNumbers, U32RefusesFloatsNegativesAndOverflow) {
  EXPECT_EQ(decode::as_u32(Json::parse("2"), "k"), 2u);
  EXPECT_EQ(decode::as_u32(Json::parse("4294967295"), "k"), 4294967295u);
  for (const char* text : {"2.0", "-1", "4294967296", "\"2\"", "null", "true"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decode::as_u32(Json::parse(text), "k"), decode::DecodeError);
  }
}

}  // namespace
}  // namespace trackweld
