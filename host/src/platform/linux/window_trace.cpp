/*
 * Adds the window's first drawing and its page-load stages to the start-up trace. It connects two
 * GTK signal handlers only while tracing is on.
 */
#include "platform/linux/window_trace.hpp"

#include "platform/linux/startup_trace.hpp"

namespace orvantide::linux_platform {

namespace {

gboolean trace_first_draw(GtkWidget*, cairo_t*, gpointer) {
  // The "draw" signal fires on every redraw; this flag keeps the line to the first one.
  static bool drawn = false;
  if (!drawn) trace_startup("window drawn for the first time");
  drawn = true;
  // FALSE lets the window's own drawing go on.
  return FALSE;
}

void trace_load_stage(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static const char* const kStages[] = {"page load started", "page load redirected", "page load committed",
                                        "page load finished"};
  // WebKit's four load events run from STARTED to FINISHED in order, so each event indexes its own
  // text.
  if (event >= WEBKIT_LOAD_STARTED && event <= WEBKIT_LOAD_FINISHED) trace_startup(kStages[event]);
}

}  // namespace

void trace_drawing_and_loading(GtkWidget* window, WebKitWebView* view) {
  if (!startup_trace_enabled()) return;
  g_signal_connect(window, "draw", G_CALLBACK(trace_first_draw), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(trace_load_stage), nullptr);
}

}  // namespace orvantide::linux_platform
