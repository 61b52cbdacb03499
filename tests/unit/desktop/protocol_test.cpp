// The request and reply rules every transport shares.
#include <gtest/gtest.h>

#include <atomic>

#include <boost/asio/thread_pool.hpp>

#include "core/protocol.hpp"
#include "desktop/desktop_protocol.hpp"

namespace trackweld::protocol {
namespace {

// The text goes through the reader as it arrives, so a repeated key is refused with its name at
// whatever depth it sits, before a JSON object could keep just one of the two values.
TEST(Protocol, ArgumentTextIsReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> refusal;  // none: read
  };
  const Case cases[] = {
      {"", std::nullopt},
      {R"({"args":{"path":"/a"}})", std::nullopt},
      {R"({"args":{"path":"/a","path":"/b"}})", "duplicate field `path`"},
      {R"({"args":{"batch":[{"kind":"v","kind":"a"}]}})", "duplicate field `kind`"},
      {R"({"args":{},"args":{}})", "duplicate field `args`"},
      {R"({"args":)", "the arguments are not valid JSON"},
      {R"({"a":1} {"b":2})", "the arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_arguments(c.text);
    // An ASSERT, because the next step reads the error, which exists only when the read was
    // refused.
    ASSERT_EQ(read.has_value(), !c.refusal.has_value());
    if (c.refusal) {
      EXPECT_EQ(read.error().detail, *c.refusal);
    }
  }
  // Empty text counts as a call without arguments and reads as an empty object, not as invalid
  // JSON.
  EXPECT_EQ(*read_arguments(""), nlohmann::json::object());
}

TEST(Protocol, RepliesKeepTheirKindAndNeverFailOnBytesThatAreNotUtf8) {
  // The byte 0xff cannot occur in UTF-8, yet a file name on Linux may hold it.
  const std::string name = "/media/clip\xff.mov";
  Reply value = make_reply(nlohmann::ordered_json::array({name}));
  EXPECT_EQ(value.kind, ReplyKind::Value);
  // The one bad byte is replaced by U+FFFD, three bytes in UTF-8, and the rest of the name is
  // kept.
  EXPECT_EQ(value.body, "[\"/media/clip\xEF\xBF\xBD.mov\"]");
  Reply error = make_reply(AppError::probe("ffprobe could not read " + name));
  EXPECT_EQ(error.kind, ReplyKind::Error);
  EXPECT_EQ(nlohmann::json::parse(error.body)["kind"], "Probe");
  Reply refusal = make_reply(BridgeRefusal{"command nope not found"});
  EXPECT_EQ(refusal.kind, ReplyKind::Refusal);
  // A refusal's body is the bare text, not JSON, unlike the value and error bodies.
  EXPECT_EQ(refusal.body, "command nope not found");

  // The window's envelope wraps the same bodies.
  EXPECT_EQ(reply_envelope(nlohmann::ordered_json::array({name})), R"({"ok":)" + value.body + "}");
  EXPECT_EQ(reply_envelope(AppError::probe("x")), R"({"error":)" + make_reply(AppError::probe("x")).body + "}");
}

TEST(Protocol, ThePageMessageSaysWhereAKeyWasRepeated) {
  using namespace desktop;
  // A key repeated inside the arguments leaves the message itself readable: the command is known,
  // and the error comes out of arguments().
  auto in_args = parse_page_message(R"({"name":"probe_video","args":{"args":{"path":"/a","path":"/b"}}})");
  ASSERT_TRUE(std::holds_alternative<CommandMessage>(in_args));
  auto arguments = std::get<CommandMessage>(in_args).arguments();
  ASSERT_FALSE(arguments.has_value());
  EXPECT_EQ(arguments.error().detail, "duplicate field `path`");

  // A key repeated in the message's own object makes the whole message unreadable, so there is no
  // command to answer.
  for (const char* repeated : {R"({"name":"a","name":"b"})", R"({"name":"a","args":{},"args":{}})"}) {
    auto message = parse_page_message(repeated);
    ASSERT_TRUE(std::holds_alternative<UnreadableMessage>(message)) << repeated;
  }
}

TEST(BackgroundWorkHold, CountsWorkUntilItEndsEvenWhenItNeverRuns) {
  BackgroundWork work;
  std::atomic<bool> ran{false};
  {
    boost::asio::thread_pool pool(1);
    work.post(pool.get_executor(), [&] { ran = true; });
    // join() lets the posted work finish, so ran is already set when the pool goes.
    pool.join();
  }
  work.wait_idle();
  EXPECT_TRUE(ran);

  // A pool stopped before the work runs drops it when it goes; the count still goes back to zero.
  {
    boost::asio::thread_pool stopped(1);
    stopped.stop();
    stopped.join();
    // The handler is destroyed without being called when the pool leaves this scope; wait_idle()
    // below would block if the count fell only after a run.
    work.post(stopped.get_executor(), [] { ADD_FAILURE() << "a stopped pool ran work"; });
  }
  work.wait_idle();
}

}  // namespace
}  // namespace trackweld::protocol
