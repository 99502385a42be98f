// The start-up and memory baseline of the host benchmarks: the smallest WebKitGTK program, one
// window with a blank page. Reports its first animation frame the way the host does (the
// ORVANTIDE_FIRST_FRAME_FILE environment variable).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void on_first_frame(WebKitUserContentManager*, JSCValue*, gpointer) {
  static bool reported = false;
  const char* file = std::getenv("ORVANTIDE_FIRST_FRAME_FILE");
  if (reported || file == nullptr) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "blank web view: cannot open a display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Blank");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 1000);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "orvantideFirstFrame");
  g_signal_connect(content, "script-message-received::orvantideFirstFrame", G_CALLBACK(on_first_frame), nullptr);
  WebKitUserScript* script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => "
      "window.webkit.messageHandlers.orvantideFirstFrame.postMessage('frame')), { once: true });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
