#pragma once
// Events pushed by the backend to whoever listens (the window, the browser's event stream, invoke --events).
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace trackweld {

namespace event_names {
inline constexpr const char* operation_started = "trackweld://operation-started";
inline constexpr const char* operation_progress = "trackweld://operation-progress";
inline constexpr const char* operation_completed = "trackweld://operation-completed";
inline constexpr const char* execution_completed = "trackweld://execution-completed";
inline constexpr const char* ffmpeg_download_progress = "trackweld://ffmpeg-download-progress";
// From the window shell and the serve transport to the page.
inline constexpr const char* file_drop = "trackweld://file-drop";
inline constexpr const char* file_drag = "trackweld://file-drag";
inline constexpr const char* dialog_request = "trackweld://dialog-request";
// Every name above: what the page may listen to (printed by --print-contract).
inline constexpr const char* all[] = {
    operation_started,        operation_progress, operation_completed, execution_completed,
    ffmpeg_download_progress, file_drop,          file_drag,           dialog_request};
}  // namespace event_names

class EventBus {
 public:
  using Listener = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;

  int subscribe(Listener listener);
  void unsubscribe(int id);
  // Delivers to every listener, in the caller's thread, in subscription order. Listeners must be quick.
  void emit(const std::string& name, const nlohmann::ordered_json& payload);

 private:
  std::mutex mutex_;
  int next_id_ = 1;
  std::map<int, Listener> listeners_;
};

}  // namespace trackweld
