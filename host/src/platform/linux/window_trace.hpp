// The window's own steps for the start-up trace (startup_trace.hpp): its first drawing and the
// stages of its page load. Shared by the host and the blank baseline of the start-up benchmark, so
// that both traces name the same steps.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvantide::linux_platform {

// Writes "window drawn for the first time" and "page load started" / "committed" / "finished"
// lines as they happen, when tracing; does nothing otherwise.
void trace_drawing_and_loading(GtkWidget* window, WebKitWebView* view);

}  // namespace orvantide::linux_platform
