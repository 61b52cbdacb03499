#pragma once
// Browser mode has no native dialog: each dialog is asked of the page as a "trackweld://dialog-request"
// event with a fresh id, and the command that needs it waits until the page answers with
// `answer_dialog` (the chosen paths, or none to cancel). With no page listening to the event stream
// nobody could answer, so a request is cancelled at once, and pending ones are cancelled when the last
// event stream closes. While a page listens there is no time limit: a person may take their time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dialogs.hpp"
#include "core/events.hpp"

namespace trackweld::serve {

class PageDialogs final : public DialogService {
 public:
  // Each waiting request holds a worker of the command pool; beyond `max_pending` a request is refused
  // so that other commands keep running.
  explicit PageDialogs(EventBus& events, std::size_t max_pending = 4);

  Result<std::vector<std::string>> open_files(const OpenFileRequest& request) override;
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override;
  Result<std::optional<std::string>> choose_folder(const FolderRequest& request) override;
  Result<void> answer(const std::string& request_id, const std::optional<std::vector<std::string>>& paths) override;

  // An event stream opened or closed.
  void page_connected();
  void page_disconnected();
  // Cancels what waits and every later request (the server is stopping).
  void close();

 private:
  enum class Kind { Open, Save, Folder };
  struct Pending {
    Kind kind = Kind::Open;
    bool allows_multiple = false;
    bool is_settled = false;
    std::vector<std::string> chosen;  // empty: cancelled
  };

  // Emits the request and waits for its answer; an empty list when it was cancelled.
  Result<std::vector<std::string>> ask(Kind kind, bool allows_multiple, nlohmann::ordered_json payload);
  // Under mutex_.
  void cancel_all();

  // How long a request waits for a page's event stream when none is open.
  static constexpr std::chrono::milliseconds page_grace{3000};

  EventBus& events_;
  const std::size_t max_pending_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  int connected_pages_ = 0;
  bool is_closed_ = false;
};

// A random version-4 UUID in its usual text form.
std::string random_uuid();

}  // namespace trackweld::serve
