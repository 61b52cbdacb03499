#include <gtest/gtest.h>

#include <future>

#include "app/application.hpp"

namespace trackweld {
namespace {

struct EchoArgs {
  std::string path;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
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

  DispatchOutcome call(const std::string& name, const Json& arguments) {
    Dispatcher dispatcher(table, CommandContext{state, events, dialogs, pool.get_executor(), background});
    return dispatcher.dispatch_and_wait(name, arguments);
  }

  CommandTable table;
  AppState state;
  EventBus events;
  NoDialogs dialogs{"none"};
  boost::asio::thread_pool pool{2};
  BackgroundWork background;
  int runs = 0;
};

TEST_F(DispatchTest, RefusesUndecodableCallsWithoutRunningThem) {
  struct Case {
    const char* name;
    Json arguments;
    const char* refusal;
  };
  const Case cases[] = {
      {"echo_path", Json::object(), "invalid args `args` for command `echo_path`: missing required key `args`"},
      {"echo_path", Json{{"args", Json::object()}},
       "invalid args `args` for command `echo_path`: missing field `path`"},
      {"echo_path", Json{{"args", {{"path", 5}}}},
       "invalid args `args` for command `echo_path`: invalid type for `path`: integer `5`, expected a string"},
      {"echo_path", Json{{"path", "/x"}}, "invalid args `args` for command `echo_path`: missing required key `args`"},
      {"echo_path", Json::array(), "invalid args for command `echo_path`: expected an object, got a sequence"},
      {"Echo_Path", Json{{"args", {{"path", "/x"}}}}, "command Echo_Path not found"},
      {"nope", Json::object(), "command nope not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.arguments.dump());
    auto outcome = call(c.name, c.arguments);
    ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(outcome));
    EXPECT_EQ(std::get<BridgeRefusal>(outcome).text, c.refusal);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatchTest, ResultsErrorsAndEscapedExceptions) {
  auto ok = call("echo_path", Json{{"args", {{"path", "/a b"}, {"unknown", true}}}});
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
  Dispatcher dispatcher(table, CommandContext{state, events, dialogs, pool.get_executor(), background});
  std::promise<DispatchOutcome> reply;
  dispatcher.dispatch_text("echo_path", R"({"args":{"path":"/a","path":"/b"}})",
                           [&](DispatchOutcome outcome) { reply.set_value(std::move(outcome)); });
  auto outcome = reply.get_future().get();
  ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(outcome));
  EXPECT_EQ(std::get<BridgeRefusal>(outcome).text, "invalid args for command `echo_path`: duplicate field `path`");
  EXPECT_EQ(runs, 0);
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
