// The start-up and memory baseline of the host benchmarks: the smallest WebKitGTK program, one
// window with a blank page. Reports its first animation frame the way the host does (the
// ORVANTIDE_FIRST_FRAME_FILE environment variable, the same page script), and writes the same
// start-up trace with ORVANTIDE_TRACE_STARTUP=1, for a side-by-side look at where the time goes.
// With BLANK_WITHOUT_COMPOSITING=1 its web view does not composite, as the host's does not where
// it paints on the processor.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/linux/startup_trace.hpp"
#include "platform/linux/window_trace.hpp"

namespace {

using orvantide::linux_platform::trace_startup;

void on_first_frame(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (orvantide::linux_platform::startup_trace_enabled()) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      orvantide::linux_platform::trace_page_steps(text != nullptr ? text : "");
      g_free(text);
    }
  }
  const char* file = std::getenv("ORVANTIDE_FIRST_FRAME_FILE");
  if (file == nullptr) return;
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  trace_startup("main entered");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "blank web view: cannot open a display\n");
    return 1;
  }
  trace_startup("gtk initialised");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Blank");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 1000);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "orvantideFirstFrame");
  g_signal_connect(content, "script-message-received::orvantideFirstFrame", G_CALLBACK(on_first_frame), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(orvantide::linux_platform::kFirstFrameScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  const char* without_compositing = std::getenv("BLANK_WITHOUT_COMPOSITING");
  if (without_compositing != nullptr && without_compositing[0] == '1') {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  trace_startup("web view made");
  orvantide::linux_platform::trace_drawing_and_loading(window, WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  trace_startup("page requested");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
