// A drag source for the end-to-end tests: another application from which files are dragged onto the
// TrackWeld window with the real X drag-and-drop protocol. The pointer is moved by the X server's test
// extension, as a person's hand would: press on this window, move onto the target, release.
//
//   trackweld_drag_source TARGET_X TARGET_Y PATH...   (screen coordinates of the drop)
//
// Prints "dropped" and exits 0 when the target took the drop; prints the reason and exits 1 otherwise.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int source_x = 1140;
constexpr int source_y = 880;
constexpr int source_size = 120;
constexpr int steps_to_target = 24;
constexpr int step_ms = 25;

struct Drag {
  std::vector<std::string> uris;
  int target_x = 0;
  int target_y = 0;
  int step = 0;
  int exit_code = 1;
  bool is_finished = false;
  GMainLoop* loop = nullptr;
};

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void move_pointer(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void set_button(bool is_pressed) {
  XTestFakeButtonEvent(x_display(), 1, is_pressed ? True : False, CurrentTime);
  XFlush(x_display());
}

void finish(Drag* drag, int code, const char* text) {
  if (drag->is_finished) return;
  drag->is_finished = true;
  drag->exit_code = code;
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_main_loop_quit(drag->loop);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  finish(static_cast<Drag*>(data), 1,
         result == GTK_DRAG_RESULT_NO_TARGET ? "failed: no target took the drop" : "failed: the drag was refused");
  return TRUE;
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
  // drag-failed comes first when the drop was not taken.
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        finish(static_cast<Drag*>(data), 0, "dropped");
        return G_SOURCE_REMOVE;
      },
      data);
}

// Past the drag threshold in small steps onto the target; then a few moves on the spot so the target
// answers a position, then the release.
gboolean step_drag(gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  const int start_x = source_x + source_size / 2;
  const int start_y = source_y + source_size / 2;
  ++drag->step;
  if (drag->step <= steps_to_target) {
    double t = static_cast<double>(drag->step) / steps_to_target;
    move_pointer(start_x + static_cast<int>((drag->target_x - start_x) * t),
                 start_y + static_cast<int>((drag->target_y - start_y) * t));
    return G_SOURCE_CONTINUE;
  }
  if (drag->step <= steps_to_target + 6) {
    move_pointer(drag->target_x + (drag->step % 2), drag->target_y);
    return G_SOURCE_CONTINUE;
  }
  move_pointer(drag->target_x, drag->target_y);
  set_button(false);
  return G_SOURCE_REMOVE;
}

gboolean start_drag(gpointer data) {
  move_pointer(source_x + source_size / 2, source_y + source_size / 2);
  set_button(true);
  g_timeout_add(step_ms, &step_drag, data);
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer data) {
  set_button(false);
  finish(static_cast<Drag*>(data), 1, "failed: the drag did not end in time");
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TARGET_X TARGET_Y PATH...\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x_display(), &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "the X server has no XTEST extension\n");
    return 2;
  }
  Drag drag;
  drag.target_x = std::atoi(argv[1]);
  drag.target_y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      return 2;
    }
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  drag.loop = g_main_loop_new(nullptr, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), source_size, source_size);
  gtk_window_move(GTK_WINDOW(window), source_x, source_y);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(&on_data_get), &drag);
  g_signal_connect(area, "drag-failed", G_CALLBACK(&on_drag_failed), &drag);
  g_signal_connect(area, "drag-end", G_CALLBACK(&on_drag_end), &drag);
  gtk_widget_show_all(window);

  // Once the window is surely mapped and placed.
  g_timeout_add(500, &start_drag, &drag);
  g_timeout_add_seconds(20, &give_up, &drag);
  g_main_loop_run(drag.loop);
  gtk_widget_destroy(window);
  g_main_loop_unref(drag.loop);
  return drag.exit_code;
}
