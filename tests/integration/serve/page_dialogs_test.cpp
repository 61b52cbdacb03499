// Dialogs in browser mode, against the real `trackweld serve`: a command that needs a dialog asks the
// page through the event stream and waits for answer_dialog; without a listening page it is cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "integration/serve/http_client.hpp"
#include "integration/serve/serve_process.hpp"
#include "support/temp_home.hpp"

namespace trackweld {
namespace {

using nlohmann::json;
using testing::HttpConnection;
using testing::HttpReply;
using testing::request_text;
using testing::ServeProcess;

class PageDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.is_serving()) << server_.address_line(); }

  testing::HeaderList headers() const {
    return {{"Host", "127.0.0.1:" + std::to_string(server_.port())}, {"X-TrackWeld-Token", server_.token()}};
  }
  HttpReply call(const std::string& command, const json& arguments = json::object()) const {
    return testing::exchange(server_.port(),
                             request_text("POST", "/api/invoke/" + command, headers(), arguments.dump()));
  }
  // A command that waits for a dialog, on its own thread.
  std::future<HttpReply> call_later(const std::string& command, const json& arguments = json::object()) const {
    return std::async(std::launch::async, [this, command, arguments] { return call(command, arguments); });
  }
  std::unique_ptr<HttpConnection> open_events() const {
    auto events = std::make_unique<HttpConnection>(server_.port());
    events->send(request_text("GET", "/api/events", headers()));
    EXPECT_TRUE(events->read_until(": connected\n\n").has_value());
    return events;
  }
  // The next dialog request's payload seen on the stream.
  static json next_request(HttpConnection& events) {
    if (!events.read_until("event: trackweld://dialog-request\ndata: ")) return nullptr;
    auto data = events.read_until("\n\n");
    return data ? json::parse(*data) : json(nullptr);
  }
  static json body_of(const HttpReply& reply) { return json::parse(reply.body); }

  testing::IsolatedHome home_;
  ServeProcess server_;
};

bool is_uuid(const json& id) {
  static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return id.is_string() && std::regex_match(id.get<std::string>(), pattern);
}

TEST_F(PageDialogsTest, TheListeningPageAnswersWhileOtherCommandsKeepRunning) {
  auto events = open_events();
  testing::TempDir chosen;

  auto browse = call_later("browse_files", {{"args", {{"kind", "audio"}}}});
  json open_request = next_request(*events);
  ASSERT_TRUE(is_uuid(open_request["id"])) << open_request;
  EXPECT_EQ(open_request, (json{{"id", open_request["id"]},
                                {"kind", "open"},
                                {"title", ""},
                                {"filters",
                                 {{{"name", "Audio files"},
                                   {"extensions",
                                    {"wav", "w64", "aif", "aiff", "aifc", "m4a", "mp3", "flac", "ogg", "oga", "opus",
                                     "aac", "ac3", "eac3", "mka", "caf", "wv"}}}}},
                                // No audio was added before: the home folder.
                                {"startFolder", home_.home().string()},
                                {"multiple", true}}));

  auto folder = call_later("select_folder", {{"args", {{"initialDir", chosen.path().string()}}}});
  json folder_request = next_request(*events);
  EXPECT_EQ(folder_request["kind"], "folder");
  EXPECT_EQ(folder_request["startFolder"], std::filesystem::canonical(chosen.path()).string());
  EXPECT_EQ(folder_request["multiple"], false);
  EXPECT_NE(folder_request["id"], open_request["id"]);

  // Two dialogs wait; everything else is still served, the page's folder listing included.
  auto listed = call("list_folder", {{"args", {{"path", chosen.path().string()}}}});
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(call("get_platform_info").status, 200);

  const std::string folder_id = folder_request["id"];
  struct Refused {
    json args;
    std::string kind, message_part;
  };
  for (const auto& bad : std::vector<Refused>{
           {{{"id", folder_id}, {"paths", {"relative/dir"}}}, "Other", "absolute"},
           {{{"id", folder_id}, {"paths", {"/a", "/b"}}}, "Other", "one path"},
           {{{"id", "not-a-request"}, {"paths", {"/a"}}}, "Shell", "not-a-request"},
       }) {
    auto reply = call("answer_dialog", {{"args", bad.args}});
    ASSERT_EQ(reply.status, 422) << reply.body;
    EXPECT_EQ(body_of(reply)["kind"], bad.kind) << reply.body;
    EXPECT_NE(body_of(reply)["message"].get<std::string>().find(bad.message_part), std::string::npos) << reply.body;
  }

  // A refused answer leaves the request waiting for a good one.
  const std::string shoot = (chosen.path() / "shoot").string();
  auto answered = call("answer_dialog", {{"args", {{"id", folder_id}, {"paths", {shoot}}}}});
  EXPECT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(answered.body, "null");
  auto folder_reply = folder.get();
  EXPECT_EQ(folder_reply.status, 200);
  EXPECT_EQ(body_of(folder_reply), shoot);

  auto again = call("answer_dialog", {{"args", {{"id", folder_id}}}});
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(body_of(again)["kind"], "Shell");
  EXPECT_NE(again.body.find(folder_id), std::string::npos) << again.body;

  ASSERT_EQ(
      call("answer_dialog", {{"args", {{"id", open_request["id"]}, {"paths", {"/a/one.wav", "/a/two.aif"}}}}}).status,
      200);
  EXPECT_EQ(body_of(browse.get()), json({"/a/one.wav", "/a/two.aif"}));

  // No paths cancels: the commands answer as they do when a native dialog is cancelled. Without a start folder of
  // its own, the next output folder choice opens where the last one was made, or (that folder was never made) in
  // its nearest existing parent.
  auto cancelled_folder = call_later("select_folder", {{"args", json::object()}});
  json request = next_request(*events);
  EXPECT_EQ(request["startFolder"], chosen.path().string());
  ASSERT_EQ(call("answer_dialog", {{"args", {{"id", request["id"]}}}}).status, 200);
  EXPECT_EQ(cancelled_folder.get().body, "null");
}

TEST_F(PageDialogsTest, WithNoPageListeningRequestsAreCancelled) {
  // Nobody could answer: cancelled once the short wait for a page's event stream has passed.
  auto browse = call("browse_files", {{"args", {{"kind", "video"}}}});
  EXPECT_EQ(browse.status, 200);
  EXPECT_EQ(body_of(browse), json::array());
  EXPECT_EQ(call("select_folder", {{"args", json::object()}}).body, "null");

  // A page's first Browse may come before its event stream is open: the request waits for it and reaches it.
  {
    auto early = call_later("browse_files", {{"args", {{"kind", "video"}}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto late_page = open_events();
    json request = next_request(*late_page);
    ASSERT_EQ(call("answer_dialog", {{"args", {{"id", request["id"]}, {"paths", {"/early/one.mp4"}}}}}).status, 200);
    EXPECT_EQ(body_of(early.get()), json({"/early/one.mp4"}));
  }

  // The page goes while its dialog is open: the waiting command ends, cancelled.
  auto events = open_events();
  auto second_page = open_events();
  auto pending = call_later("import_preset");
  json request = next_request(*events);
  EXPECT_EQ(request["kind"], "open");
  EXPECT_EQ(request["multiple"], false);
  // The first page goes. The server closes its end of that stream once it has counted the page out; from
  // then on the request must still wait, since another page listens and may answer. A refused answer says
  // which: a waiting request checks the paths, a cancelled one is not found.
  events->close_sending();
  ASSERT_TRUE(events->wait_for_close());
  auto still_waiting = call("answer_dialog", {{"args", {{"id", request["id"]}, {"paths", {"relative.json"}}}}});
  EXPECT_EQ(still_waiting.status, 422);
  EXPECT_NE(still_waiting.body.find("absolute"), std::string::npos)
      << "another page still listens and may answer: " << still_waiting.body;
  events.reset();
  second_page.reset();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto reply = pending.get();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  auto late = call("answer_dialog", {{"args", {{"id", request["id"]}, {"paths", {"/x.json"}}}}});
  EXPECT_EQ(late.status, 422);
}

}  // namespace
}  // namespace trackweld
