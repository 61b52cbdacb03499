#include "desktop/gtk_main_thread.hpp"

#include <glib.h>

namespace trackweld::desktop {

void run_on_gtk_thread(std::function<void()> work) {
  // Always a source on the main context, never g_main_context_invoke: that one runs the work in the
  // calling thread whenever it manages to acquire the context (before or after the main loop runs),
  // which would touch GTK from a pool thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace trackweld::desktop
