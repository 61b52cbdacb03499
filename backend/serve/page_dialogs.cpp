#include "serve/page_dialogs.hpp"

#include <sys/random.h>

#include <array>
#include <random>

#include "core/logging.hpp"

namespace trackweld::serve {

namespace {
using ordered_json = nlohmann::ordered_json;
constexpr std::string_view log_target = "trackweld_lib::platform::serve";

ordered_json filters_json(const std::vector<FileFilter>& filters) {
  ordered_json out = ordered_json::array();
  for (const auto& filter : filters) out.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  return out;
}

const char* kind_text(bool is_save, bool is_folder) { return is_save ? "save" : is_folder ? "folder" : "open"; }
}  // namespace

std::string random_uuid() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < bytes.size()) {
    // An id only has to be unguessable enough not to collide; the access token guards the API.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

PageDialogs::PageDialogs(EventBus& events, std::size_t max_pending) : events_(events), max_pending_(max_pending) {}

Result<std::vector<std::string>> PageDialogs::open_files(const OpenFileRequest& request) {
  ordered_json payload{{"kind", kind_text(false, false)},
                       {"title", request.title},
                       {"filters", filters_json(request.filters)}};
  if (request.start_folder) payload["startFolder"] = request.start_folder->string();
  payload["multiple"] = request.allow_multiple;
  return ask(Kind::Open, request.allow_multiple, std::move(payload));
}

Result<std::optional<std::string>> PageDialogs::save_file(const SaveFileRequest& request) {
  ordered_json payload{{"kind", kind_text(true, false)},
                       {"title", request.title},
                       {"filters", filters_json(request.filters)},
                       {"multiple", false}};
  if (request.start_folder) payload["startFolder"] = request.start_folder->string();
  if (request.suggested_name) payload["defaultName"] = *request.suggested_name;
  auto chosen = ask(Kind::Save, false, std::move(payload));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen->front());
}

Result<std::optional<std::string>> PageDialogs::choose_folder(const FolderRequest& request) {
  ordered_json payload{{"kind", kind_text(false, true)}, {"title", request.title}, {"filters", ordered_json::array()}};
  if (request.start_folder) payload["startFolder"] = request.start_folder->string();
  payload["multiple"] = false;
  auto chosen = ask(Kind::Folder, false, std::move(payload));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen->front());
}

Result<std::vector<std::string>> PageDialogs::ask(Kind kind, bool allows_multiple, ordered_json payload) {
  const std::string id = random_uuid();
  auto pending = std::make_shared<Pending>();
  pending->kind = kind;
  pending->allows_multiple = allows_multiple;
  {
    std::unique_lock lock(mutex_);
    // A page that has just loaded may send its first command before its event stream is open: a short wait for a
    // page to listen, so a Browse pressed the moment the page shows is not lost. Nobody listening then: cancelled.
    settled_.wait_for(lock, page_grace, [&] { return is_closed_ || connected_pages_ > 0; });
    if (is_closed_ || connected_pages_ == 0) {
      TW_DEBUG(log_target, "a dialog was cancelled: no page is listening");
      return std::vector<std::string>();
    }
    if (pending_.size() >= max_pending_) {
      return fail(AppError::dialog("too many dialogs are waiting for the page's answer"));
    }
    pending_.emplace(id, pending);
  }
  ordered_json event{{"id", id}};
  event.update(payload);
  TW_DEBUG(log_target, "asking the page for a dialog " + id);
  events_.emit(event_names::dialog_request, event);

  std::unique_lock lock(mutex_);
  settled_.wait(lock, [&] { return pending->is_settled; });
  return std::move(pending->chosen);
}

Result<void> PageDialogs::answer(const std::string& request_id, const std::optional<std::vector<std::string>>& paths) {
  std::lock_guard lock(mutex_);
  auto found = pending_.find(request_id);
  if (found == pending_.end()) {
    return fail(AppError::dialog("no dialog request " + request_id + " is waiting for an answer"));
  }
  Pending& pending = *found->second;
  std::vector<std::string> chosen = paths.value_or(std::vector<std::string>());
  for (const auto& path : chosen) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
      return fail(AppError::other("answer_dialog requires absolute paths, got \"" + path + "\""));
    }
  }
  if (chosen.size() > 1 && !pending.allows_multiple) {
    return fail(
        AppError::other("the dialog request " + request_id + " takes one path, got " + std::to_string(chosen.size())));
  }
  pending.chosen = std::move(chosen);
  pending.is_settled = true;
  pending_.erase(found);
  settled_.notify_all();
  return {};
}

void PageDialogs::page_connected() {
  std::lock_guard lock(mutex_);
  ++connected_pages_;
  settled_.notify_all();
}

void PageDialogs::page_disconnected() {
  std::lock_guard lock(mutex_);
  if (connected_pages_ > 0) --connected_pages_;
  if (connected_pages_ == 0 && !pending_.empty()) {
    TW_DEBUG(log_target, "the last page went: its dialogs are cancelled");
    cancel_all();
  }
}

void PageDialogs::close() {
  std::lock_guard lock(mutex_);
  is_closed_ = true;
  cancel_all();
}

void PageDialogs::cancel_all() {
  for (auto& [id, pending] : pending_) {
    pending->chosen.clear();
    pending->is_settled = true;
  }
  pending_.clear();
  settled_.notify_all();
}

}  // namespace trackweld::serve
