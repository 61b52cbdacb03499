// Files and folders dropped on the window from another application reach the page as events with
// their paths and the drop position. WebKit never sees such a drag: left to itself it would hand the
// page nameless File objects, or navigate to the dropped file.
#include <tuple>
#include <utility>

#include "core/events.hpp"
#include "core/logging.hpp"
#include "desktop/desktop_protocol.hpp"
#include "desktop/desktop_window.hpp"

namespace trackweld::desktop {

namespace {

struct DropState {
  EventBus& events;
  DragPositionFilter positions;
  bool is_drop_pending = false;
  double drop_x = 0;
  double drop_y = 0;
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Files from elsewhere; a drag that starts inside this process (text or a link of the page) stays WebKit's.
bool carries_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

// The page's CSS pixels: the view's logical pixels divided by its zoom.
std::pair<double, double> page_point(GtkWidget* widget, int x, int y) {
  double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
  if (!(zoom > 0)) zoom = 1;
  return {x / zoom, y / zoom};
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  auto [page_x, page_y] = page_point(widget, x, y);
  if (state->positions.should_send(page_x, page_y, g_get_monotonic_time() / 1000)) {
    state->events.emit(event_names::file_drag, {{"phase", "over"}, {"x", page_x}, {"y", page_y}});
  }
  return TRUE;  // handled: WebKit's own handler does not run
}

// GTK sends this when the drag leaves and also just before a drop.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!carries_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* state = static_cast<DropState*>(data);
  state->positions.reset();
  state->events.emit(event_names::file_drag, {{"phase", "leave"}});
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_files(context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  std::tie(state->drop_x, state->drop_y) = page_point(widget, x, y);
  state->is_drop_pending = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (!state->is_drop_pending || gtk_selection_data_get_target(selection) != uri_list_atom()) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state->is_drop_pending = false;
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  if (bytes && length > 0) {
    paths = file_paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), length));
  }
  gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
  TW_DEBUG(log_target, std::to_string(paths.size()) + " dropped file path(s)");
  if (paths.empty()) return;
  nlohmann::ordered_json payload{{"paths", paths}, {"x", state->drop_x}, {"y", state->drop_y}};
  state->events.emit(event_names::file_drop, payload);
}

}  // namespace

void accept_file_drops(WebKitWebView* view, EventBus& events) {
  auto* state = new DropState{events, DragPositionFilter()};
  g_object_set_data_full(G_OBJECT(view), "trackweld-file-drops", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  // Connected before WebKit's class handlers run, so a files drag can be kept from them.
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data_received), state);
}

}  // namespace trackweld::desktop
