// The floor for the window's start: a bare GTK window with one WebKit view that loads a one-line page whose script
// says "ready" through a script message handler once its first frame is drawn, as TrackWeld's page does (its first
// render's effects run after the first paint). Nothing else: no data folder, no custom scheme, no backend.
// bench/desktop_start.sh compiles it and starts it beside trackweld, run for run.
//
// Prints "ready after N ms" (counted from the process's start, as trackweld's log does) and keeps the window open
// until SIGTERM, so that idle memory can be read the same way for both.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static long long process_age_ms(void) {
  FILE* stat_file = fopen("/proc/self/stat", "r");
  if (!stat_file) return -1;
  char buffer[1024] = {0};
  size_t length = fread(buffer, 1, sizeof buffer - 1, stat_file);
  fclose(stat_file);
  buffer[length] = '\0';
  // Field 22 (start time in clock ticks since boot) comes after the command name, which may hold spaces.
  char* cursor = strrchr(buffer, ')');
  if (!cursor) return -1;
  for (int field = 2; field < 22 && cursor; ++field) cursor = strchr(cursor + 1, ' ');
  if (!cursor) return -1;
  unsigned long long start_ticks = strtoull(cursor + 1, NULL, 10);
  double uptime = 0;
  FILE* uptime_file = fopen("/proc/uptime", "r");
  if (!uptime_file) return -1;
  if (fscanf(uptime_file, "%lf", &uptime) != 1) uptime = 0;
  fclose(uptime_file);
  return (long long)(uptime * 1000.0) - (long long)(start_ticks * 1000ULL / (unsigned long long)sysconf(_SC_CLK_TCK));
}

static void on_ready(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager, (void)result, (void)data;
  printf("ready after %lld ms\n", process_age_ms());
  fflush(stdout);
}

static gboolean on_term(gpointer loop) {
  gtk_main_quit();
  (void)loop;
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<script>requestAnimationFrame(() => setTimeout(() => "
                            "webkit.messageHandlers.ready.postMessage('ready')))</script>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
