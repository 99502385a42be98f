/*
 * Runs the Linux desktop shell: one GTK window holding a WebKit view that loads the bundled page
 * from the app scheme, serves its files from the embedded asset table, and passes the page's JSON
 * messages to the bridge. GtkShell and GtkMainWindow give the portable core (tray handling, the
 * updater, the link relay, commands) its window and shell services through App, which owns all
 * state and is the data pointer of every GTK signal handler. run_shell settles the single
 * instance, initialises GTK, chooses how to paint, builds the context and window, then runs the
 * main loop. The tray, the scheme registration and the Discord connection start once, after the
 * page's first frame or a ten-second fallback.
 */
#include "platform/linux/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <time.h>

#include "core/assets.hpp"
#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/deep_link.hpp"
#include "core/icon.hpp"
#include "core/identity.hpp"
#include "core/locale.hpp"
#include "core/release_manifest.hpp"
#include "core/semver.hpp"
#include "core/shell.hpp"
#include "core/tray.hpp"
#include "core/updater.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/discord_socket.hpp"
#include "platform/linux/main_loop_tasks.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/startup_trace.hpp"
#include "platform/linux/window_trace.hpp"
#include "platform/linux/tray_icon.hpp"
#include "platform/linux/update_http.hpp"
#include "platform/linux/update_install.hpp"
#include "platform/linux/xdg.hpp"

namespace orvantide::generated {
// kClientAssets holds the pages served on the app origin, and kIconAssets the window, tray and
// scheme-registration icons; each Count gives its table's length.
extern const AssetEntry kClientAssets[];
extern const std::size_t kClientAssetsCount;
extern const AssetEntry kIconAssets[];
extern const std::size_t kIconAssetsCount;
}  // namespace orvantide::generated

namespace orvantide::linux_platform {

// The page script injected at document start; build_window replaces its @PLATFORM@ and @ARCH@
// placeholders before adding it.
extern const std::string_view kPageScript;

namespace {

// A press within this many pixels of the edge, for example x < 6 or x >= width - 6, starts a
// resize instead of reaching the page.
constexpr int kResizeBorder = 6;  // pixels at the window's edge that resize the frameless window
// How long the connection to Discord waits for a running Discord client to answer the handshake.
constexpr auto kDiscordHandshakeTimeout = std::chrono::seconds(2);
// The work deferred to the first frame starts after this long when no frame comes (a page that
// fails to load, a window that never shows).
constexpr guint kDeferredWorkFallbackMs = 10000;

// Looks up an icon by its table key and decompresses it; a missing entry or a failed decompression
// gives an empty vector, which the callers treat as no icon.
std::vector<std::uint8_t> icon_bytes(std::string_view key) {
  const AssetTable icons({generated::kIconAssets, generated::kIconAssetsCount});
  const AssetEntry* entry = icons.find(key);
  if (entry == nullptr) return {};
  auto bytes = brotli_decompress({entry->data, entry->compressed_size}, entry->size);
  return bytes ? std::move(bytes).value() : std::vector<std::uint8_t>{};
}

// Decodes PNG bytes into a pixbuf the caller owns, or returns null for empty or undecodable input.
// The loader owns the pixbuf it made, so the extra reference keeps it alive after the loader is
// released; on a failed write the loader is still closed before release.
GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The window icon: the first image of the bundle's icon file, decoded to RGBA.
GdkPixbuf* window_icon() {
  // An icon file that cannot be decoded falls back to the 32-pixel PNG. An embedded PNG image is
  // decoded as PNG; any other image is taken as raw RGBA rows of width * 4 bytes, for example 128
  // bytes per row for a 32-pixel image.
  auto decoded = decode_first_ico_image(icon_bytes("/icon.ico"));
  if (!decoded) return pixbuf_from_png(icon_bytes("/32x32.png"));
  IcoImage& image = decoded.value();
  if (image.png) return pixbuf_from_png(image.data);
  GBytes* bytes = g_bytes_new(image.data.data(), image.data.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  // The pixbuf keeps its own reference to the bytes, so dropping ours here does not free the
  // pixels.
  g_bytes_unref(bytes);
  return pixbuf;
}

// Names the machine as uname reports it, folding common aliases: amd64 becomes x86_64, arm64
// becomes aarch64, and i386 to i686 become x86. Any other name passes through unchanged, and a
// failing uname gives "unknown".
std::string machine_arch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  const std::string m = u.machine;
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
  return m;
}

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// contains the pattern is not expanded again; for example, "@ARCH@" becomes "x86_64" once.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The last pointer press the page did not claim for resizing. It is kept so start_dragging can
// give the window manager that press's button, root position and time; held is cleared on release
// or once a drag starts.
struct PointerPress {
  bool held = false;
  guint button = 0;
  gint root_x = 0;
  gint root_y = 0;
  guint32 time = 0;
};

class App;

// The main window as the core sees it; every call goes to the GTK window and web view held by App,
// so it is usable only after build_window has run.
class GtkMainWindow final : public Window {
 public:
  explicit GtkMainWindow(App& app) : app_(app) {}
  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void toggle_maximize() override;
  Result<Done> start_dragging() override;

 private:
  App& app_;
};

// The shell services the core calls (window lookup, events to the page, opening links, relaunch,
// quit), all carried out through App.
class GtkShell final : public Shell {
 public:
  explicit GtkShell(App& app) : app_(app) {}
  Window* window(std::string_view label) override;
  bool emit(std::string_view event, const nlohmann::json& payload) override;
  Result<Done> open_url(const std::string& url) override;
  Result<Done> relaunch() override;
  void quit(int status) override;

 private:
  App& app_;
};

// Fills the updater's settings from the build settings; the target pairs "linux" with the running
// machine's architecture as target_arch names it.
UpdaterSettings updater_settings(const HostSettings& settings) {
  UpdaterSettings out;
  out.endpoint = settings.update_endpoint;
  out.os = "linux";
  out.arch = target_arch(machine_arch());
  out.current_version = settings.version;
  out.public_key = settings.update_public_key;
  return out;
}

// Owns every piece of the running shell: the core services, the GTK and WebKit objects, and the
// flags the signal handlers share. Every handler below receives the App as its data pointer and
// runs on the main loop.
class App {
 public:
  // Members are built in declaration order, so exe is set before update_installer reads it, and
  // shell, links, updater and commands exist before the objects that hold references to them.
  // Reordering the fields would hand those constructors members that are not yet built.
  App(const HostSettings& settings, std::vector<std::string> args, std::optional<std::string> exe_path,
      DeepLinkState& deep_link, DiscordState& discord_state)
      : host_settings(settings),
        argv(std::move(args)),
        exe(std::move(exe_path)),
        discord(discord_state),
        assets({generated::kClientAssets, generated::kClientAssetsCount}),
        commands(deep_link, discord_state),
        shell(*this),
        links(shell),
        main_window(*this),
        update_http("Orvantide/" + settings.version),
        update_installer(exe.value_or("")),
        updater(updater_settings(settings), shell, update_http, update_installer, update_tasks),
        bridge(shell, commands, &updater, &links) {
    // An update check the page asks for at start waits for the first frame.
    update_tasks.hold();
  }

  HostSettings host_settings;
  std::vector<std::string> argv;
  std::optional<std::string> exe;
  DiscordState& discord;
  AssetTable assets;
  CommandDispatcher commands;
  GtkShell shell;
  LinkRelay links;
  GtkMainWindow main_window;
  CurlUpdateHttp update_http;
  ExecutableInstaller update_installer;
  // Runs the updater's work; it is held from construction so that a check the page asks for early
  // waits until start_deferred_work releases it.
  MainLoopTasks update_tasks;
  // Carries the start-up work done after the first frame: scheme registration and the Discord
  // connection in the background, then the attach back on the main loop.
  MainLoopTasks deferred_tasks;
  Updater updater;
  Bridge bridge;
  // Decides in run_shell whether this copy runs or hands its arguments over; when this copy runs,
  // its listening socket receives later copies' arguments.
  SingleInstance instance;

  // These GTK and WebKit objects stay null until build_window and build_tray create them;
  // GtkShell's window and emit check for null, so they do nothing before then.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  PointerPress press;
  // Updated by the window-state events; toggle_maximize and edge_at read it.
  bool maximized = false;
  // Set in build_web_context from ORVANTIDE_WEBVIEW_AUTOMATION=1; the view is then built as
  // controlled by automation.
  bool automation = false;
  bool paint_on_processor = false;  // no GPU: see choose_painting
  // Guards start_deferred_work, which is called both by the first frame and by the ten-second
  // fallback.
  bool deferred_work_started = false;

  void build_web_context();
  void build_window();
  void build_tray();
  void watch_instance();
  void watch_discord();
  void start_deferred_work();
};

// --- window operations ------------------------------------------------------------------------

void GtkMainWindow::show() { gtk_widget_show(app_.window); }
void GtkMainWindow::hide() { gtk_widget_hide(app_.window); }
// Presents the window, then gives the web view keyboard focus so that typing reaches the page.
void GtkMainWindow::focus() {
  gtk_window_present(GTK_WINDOW(app_.window));
  gtk_widget_grab_focus(GTK_WIDGET(app_.view));
}
void GtkMainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(app_.window)); }
// Relies on maximized as last reported by window-state-event, so a request made before that event
// arrives acts on the previous state.
void GtkMainWindow::toggle_maximize() {
  if (app_.maximized) {
    gtk_window_unmaximize(GTK_WINDOW(app_.window));
  } else {
    gtk_window_maximize(GTK_WINDOW(app_.window));
  }
}
// A drag can start only from a press that is still held: the press's button, root position and
// time are passed to the window manager so the move follows that press. The press is then used up,
// so a second call before the next press fails.
Result<Done> GtkMainWindow::start_dragging() {
  if (!app_.press.held) return make_error("no pointer press to drag the window with");
  gtk_window_begin_move_drag(GTK_WINDOW(app_.window), static_cast<gint>(app_.press.button), app_.press.root_x,
                             app_.press.root_y, app_.press.time);
  app_.press.held = false;
  return Done{};
}

// --- shell services ---------------------------------------------------------------------------

Window* GtkShell::window(std::string_view label) {
  // Only "main" exists, and only after build_window, so core code such as the tray handlers does
  // nothing before the window is made.
  return label == "main" && app_.window != nullptr ? &app_.main_window : nullptr;
}

// Delivers an event by evaluating a call to the page's dispatcher, guarded so a page without one
// ignores it. The name and the payload are both dumped as ASCII-only JSON, so they appear as
// literals in the script; invalid UTF-8 in the payload is replaced instead of throwing. False
// means there is no view yet; true says only that the script was submitted.
bool GtkShell::emit(std::string_view event, const nlohmann::json& payload) {
  if (app_.view == nullptr) return false;
  const std::string script = "window.__ORVANTIDE_HOST_DISPATCH__ && window.__ORVANTIDE_HOST_DISPATCH__(" +
                             nlohmann::json(std::string(event)).dump(-1, ' ', true) + ", " +
                             payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(app_.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return true;
}

// Opens the URL with the desktop's default handler; on failure the GLib message is folded into the
// error.
Result<Done> GtkShell::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = "failed to open url " + url + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return make_error(message);
  }
  return Done{};
}

// Replaces this process with a fresh start of the program at exe, or at /proc/self/exe when that
// path is unknown. Only argv[0] is passed, so the new run starts without the original arguments.
Result<Done> GtkShell::relaunch() {
  const std::string path = app_.exe.value_or("/proc/self/exe");
  std::string argv0 = app_.argv.empty() ? path : app_.argv.front();
  char* args[] = {argv0.data(), nullptr};
  // Nothing of this process may leak into the new one: the lock, the instance socket, WebKit's pipes.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // On success execv does not return, so reaching the next line means it failed, and errno says
  // why.
  execv(path.c_str(), args);
  return make_error(std::string("relaunch failed: ") + std::strerror(errno));
}

// Tells Discord first so the activity disappears at once, then flushes stdio; _exit then ends the
// process without running destructors or atexit handlers, so nothing in App is torn down.
void GtkShell::quit(int status) {
  app_.discord.close();
  std::fflush(nullptr);
  _exit(status);
}

// --- the app origin -----------------------------------------------------------------------------

void serve_app_request(WebKitURISchemeRequest* request, App* app) {
  // Answers a request on the app scheme from the embedded assets. Only host localhost, in any
  // letter case and with no port, is served; any other host, or localhost:8080, is answered as not
  // found.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Relaxed: an address with a stray "%" ("/stocks?q=50%") is still ours to answer (the asset
  // lookup keeps a malformed escape as it stands and falls back to the index page).
  GUri* parsed = g_uri_parse(
      uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_PARSE_RELAXED), nullptr);
  const bool ours = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                    g_ascii_strcasecmp(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1;
  // The path stays percent-encoded, as G_URI_FLAGS_ENCODED keeps it; decoding is left to the asset
  // lookup.
  const std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
  if (parsed != nullptr) g_uri_unref(parsed);

  // With tracing on, the log shows the served size in whole KiB and the decode time in
  // milliseconds; for example, a 300,000-byte body shows as 292 KiB.
  const bool tracing = startup_trace_enabled();
  const std::int64_t decode_start = tracing ? g_get_monotonic_time() : 0;
  auto served = ours ? app->assets.serve(path) : Result<ServedAsset>(make_error("not found"));
  if (tracing) {
    trace_startup("served " + path + (served ? " (" + std::to_string(served.value().body.size() / 1024) + " KiB, decoded in " +
                                                 std::to_string(static_cast<double>(g_get_monotonic_time() - decode_start) / 1000.0) + " ms)"
                                             : " (not found)"));
  }
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves into a heap vector that the GBytes frees through its free function, so the
  // bytes stay valid for as long as WebKit holds the stream, even after this function returns.
  auto* body = new std::vector<unsigned char>(std::move(served.value().body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string mime = served.value().mime;
  // Text-like types are labelled as UTF-8; for example, text/html becomes "text/html;
  // charset=utf-8".
  if (mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml") mime += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // The page sees these as the response's headers (fetch, XHR).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The finished request holds its own references, so these unrefs release only ours.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Any exception while serving ends the request with a generic failure, so the request is always
// finished.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    serve_app_request(request, static_cast<App*>(data));
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request could not be answered");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

// --- the script bridge --------------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // Every message gets a reply: the JSON text {"ok": true, "value": ...} or {"ok": false, "error":
  // ...}. Only string messages are handled, and the bridge also gets the page's current URI, or an
  // empty string before there is one.
  auto* app = static_cast<App*>(data);
  nlohmann::json answer;
  try {
    const char* page = app->view != nullptr ? webkit_web_view_get_uri(app->view) : nullptr;
    Result<nlohmann::json> result = make_error("host messages are JSON text");
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      result = app->bridge.handle(text != nullptr ? text : "", page != nullptr ? page : "");
      g_free(text);
    }
    answer = result.ok() ? nlohmann::json{{"ok", true}, {"value", result.value()}}
                         : nlohmann::json{{"ok", false}, {"error", result.error()}};
  } catch (const std::exception& e) {
    answer = nlohmann::json{{"ok", false}, {"error", e.what()}};
  } catch (...) {
    answer = nlohmann::json{{"ok", false}, {"error", "host message failed"}};
  }
  // Invalid UTF-8 in the answer is replaced instead of throwing, because no handler is left here
  // to catch an exception.
  const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* reply_value = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, reply_value);
  g_object_unref(reply_value);
  return TRUE;
}

// --- navigation: the app never leaves its origin ----------------------------------------------

bool stays_in_view(const char* uri) {
  // The view may show only the app origin, blank and srcdoc frames, and blobs made by the app
  // origin; a null URI counts as leaving.
  if (uri == nullptr) return false;
  const std::string_view u(uri);
  return is_app_origin(u) || u == "about:blank" || u == "about:srcdoc" ||
         u.starts_with("blob:app://localhost/");
}

// Lets an in-app navigation proceed and ignores everything else. A link the user clicked is opened
// outside when is_openable_url accepts it, while a navigation with neither a gesture nor a link
// click is only dropped.
gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, App* app) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show or download
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A new-window request is never used, not even for an in-app address, because the shell has a
  // single view.
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && stays_in_view(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Anything else would replace the app or open a second view: hand user-chosen outside links
  // to the default browser instead.
  webkit_policy_decision_ignore(decision);
  // A user gesture or a link click counts as the user's choice; anything else is dropped without
  // being opened.
  const bool chosen = webkit_navigation_action_is_user_gesture(action) ||
                      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The result is discarded, so a link that cannot be opened is simply not shown anywhere.
  if (uri != nullptr && chosen && is_openable_url(uri)) (void)app->shell.open_url(uri);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // An exception still settles the decision as ignore, so WebKit is not left with a pending
  // decision.
  try {
    return decide_policy(decision, type, static_cast<App*>(data));
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

// Returning null creates no second view; new-window requests are settled in decide_policy.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A page that begins to load (or whose web process ended) has no listeners yet: links handed over
// from now on are kept until its client listens for them.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the start and the commit of a load reset the relay; later load events leave it as it is.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) static_cast<App*>(data)->links.page_loading();
}

// After the web process ends, the relay waits as it does for a new load, keeping links until a
// client listens again.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<App*>(data)->links.page_loading();
}

// Downloads (for example the workspace export) go to the user's download folder, under a free
// name. The page hears where each one went: "download-finished" {name, path} once it is written,
// or "download-failed" {name, error}; `name` is the file name the page suggested.
constexpr const char* kDownloadName = "orvantide-download-name";
// Keys of the strings attached to each download: the page's suggested name, the chosen path, and a
// flag set on failure.
constexpr const char* kDownloadPath = "orvantide-download-path";
constexpr const char* kDownloadFailed = "orvantide-download-failed";

// Reads a string attached to the download; it is empty when none was set, for example for a
// download whose destination was never decided.
std::string download_data(WebKitDownload* download, const char* key) {
  const auto* text = static_cast<const char*>(g_object_get_data(G_OBJECT(download), key));
  return text != nullptr ? text : "";
}

// Marks the download as failed before telling the page, so the finished signal that follows stays
// silent.
void on_download_failed(WebKitDownload* download, GError* error, gpointer data) try {
  g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
  static_cast<App*>(data)->shell.emit(
      "download-failed", {{"name", download_data(download, kDownloadName)},
                          {"error", error != nullptr && error->message != nullptr ? error->message : "download failed"}});
} catch (...) {
}

void on_download_finished(WebKitDownload* download, gpointer data) try {
  // "finished" also follows "failed": only a download that did not fail reports its file.
  if (g_object_get_data(G_OBJECT(download), kDownloadFailed) != nullptr) return;
  static_cast<App*>(data)->shell.emit(
      "download-finished",
      {{"name", download_data(download, kDownloadName)}, {"path", download_data(download, kDownloadPath)}});
} catch (...) {
}

// Picks the destination: the XDG download folder (or ~/Downloads), created if needed, and only the
// base name of the suggestion, so a name like "../x.txt" stays in the folder as "x.txt". A taken
// name gets a counter before its last dot: "report.tar.gz" becomes "report.tar (1).gz", then
// "(2)"; a leading-dot name like ".env" becomes ".env (1)".
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) try {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir != nullptr ? dir : std::string(g_get_home_dir()) + "/Downloads";
  make_dirs(folder);
  gchar* base = g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download");
  std::string name = base;
  g_free(base);
  if (name == "." || name == "/" || name.empty()) name = "download";
  std::string path = folder + "/" + name;
  const auto dot = name.rfind('.');
  // Up to 999 numbered names are tried; after that the last candidate is used even if it exists.
  for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && n < 1000; ++n) {
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri != nullptr) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
  }
  // Name and path are attached before the signals are connected, so both handlers can read them.
  g_object_set_data_full(G_OBJECT(download), kDownloadName, g_strdup(suggested != nullptr ? suggested : ""), g_free);
  g_object_set_data_full(G_OBJECT(download), kDownloadPath, g_strdup(path.c_str()), g_free);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
  return TRUE;
} catch (...) {
  // If anything throws, the download is cancelled rather than left without a destination.
  webkit_download_cancel(download);
  return TRUE;
}

// Each download gets its destination handler as soon as it starts.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

// --- WebDriver automation (tests only) ----------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Automation sessions drive the one existing view; no new view is made for them.
  return static_cast<App*>(data)->view;
}

// Describes the application to the automation session with the product name and the version's
// three numbers, all zero when the version does not parse. Exceptions are swallowed so that the
// session start still completes.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) try {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  const auto version = parse_semver(static_cast<App*>(data)->host_settings.version);
  webkit_application_info_set_version(info, version ? static_cast<guint64>(version->major) : 0,
                                      version ? static_cast<guint64>(version->minor) : 0,
                                      version ? static_cast<guint64>(version->patch) : 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
} catch (...) {
}

// --- window events ------------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE stops GTK from destroying the window: the main window is hidden instead and the program
  // keeps running.
  return handle_close_request(static_cast<App*>(data)->shell, "main") ? TRUE : FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Called on every state change; the flag tracks only maximization.
  static_cast<App*>(data)->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// Which edge of the frameless window a point is on, if any.
bool edge_at(App& app, double x, double y, GdkWindowEdge& edge) {
  // Edges are tested in window coordinates, and corners win over sides. For an 800x600 window, (3,
  // 300) is WEST, (797, 2) is NORTH_EAST, and (400, 300) is on no edge. A maximized window reports
  // no edge, so it cannot be resized from its border.
  if (app.maximized) return false;
  const int w = gtk_widget_get_allocated_width(app.window);
  const int h = gtk_widget_get_allocated_height(app.window);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) edge = GDK_WINDOW_EDGE_WEST;
  else if (right) edge = GDK_WINDOW_EDGE_EAST;
  else return false;
  return true;
}

// Maps an edge to the cursor name GDK looks up; any value outside the eight edges gets "default".
const char* cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* app = static_cast<App*>(data);
  // Double and triple clicks arrive as other event types and pass to the page untouched.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  GdkWindowEdge edge{};
  // A primary press on the border starts a resize and is consumed (TRUE), so the page never sees
  // it.
  if (event->button == GDK_BUTTON_PRIMARY && edge_at(*app, event->x, event->y, edge)) {
    gtk_window_begin_resize_drag(GTK_WINDOW(app->window), edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  // Any other press is remembered for start_dragging and still passed on (FALSE), so the page
  // receives it and can ask for a drag.
  app->press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  // Releasing any button ends the chance to drag from that press.
  static_cast<App*>(data)->press.held = false;
  return FALSE;
}

// Shows a resize cursor over the border and restores the default cursor elsewhere; the event
// always continues to the page.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* app = static_cast<App*>(data);
  GdkWindowEdge edge{};
  GdkWindow* gdk_window = gtk_widget_get_window(app->window);
  // Before the window is realized there is no GDK window to set a cursor on.
  if (gdk_window == nullptr) return FALSE;
  if (edge_at(*app, event->x, event->y, edge)) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_for(edge));
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
  } else {
    gdk_window_set_cursor(gdk_window, nullptr);
  }
  return FALSE;
}

// --- tray ------------------------------------------------------------------------------------------

void on_tray_item(GtkMenuItem* item, gpointer data) {
  // The item's id was attached in build_tray; a missing id becomes empty, which handle_tray_event
  // ignores.
  auto* app = static_cast<App*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvantide-tray-id"));
  handle_tray_event(app->shell, {TrayEvent::Kind::MenuItem, id != nullptr ? id : ""});
}

// The tray host reads the icon by name from a folder: the embedded icon is written out for it.
std::optional<std::string> tray_icon_folder() {
  // Gives nullopt when the icon could not be written, and the indicator is then created without an
  // icon path.
  const auto png = icon_bytes("/icon.png");
  return write_tray_icon(runtime_dir(), default_instance_folder() + "/tray",
                         {reinterpret_cast<const char*>(png.data()), png.size()});
}

// Builds the menu from kTrayMenu, where an empty id marks a separator, and publishes it through an
// application indicator. Each item carries its id as object data and calls on_tray_item when
// activated.
void App::build_tray() {
  tray_menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const auto& entry : kTrayMenu) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
      g_object_set_data_full(G_OBJECT(item), "orvantide-tray-id", g_strdup(std::string(entry.id).c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), this);
      if (entry.id == "show") show_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu), item);
  }
  gtk_widget_show_all(tray_menu);

  const auto folder = tray_icon_folder();
  indicator = app_indicator_new_with_path(std::string(kBundleId).c_str(), std::string(kTrayIconName).c_str(),
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                          folder ? folder->c_str() : nullptr);
  app_indicator_set_title(indicator, std::string(kProductName).c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray_menu));
  // Tray hosts open the menu on a click; the secondary (middle) click shows the window directly.
  if (show_item != nullptr) app_indicator_set_secondary_activate_target(indicator, show_item);
  // The indicator appears only once its status is active.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// --- the first frame ------------------------------------------------------------------------------
// The page reports its first animation frame after its scripts ran; the work the frame does not
// need starts then. With ORVANTIDE_FIRST_FRAME_FILE set (the start-up benchmark does), the
// wall-clock time of that frame is written to that file, in nanoseconds; with the start-up trace
// on, the page's own steps up to the frame join the trace.

void on_first_frame(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // Only the first report in the process counts, so the first frame after a reload starts nothing
  // again.
  static bool reported = false;
  if (reported) return;
  reported = true;
  try {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (startup_trace_enabled()) {
      JSCValue* value = webkit_javascript_result_get_js_value(result);
      if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        trace_page_steps(text != nullptr ? text : "");
        g_free(text);
      }
    }
    if (const char* file = std::getenv("ORVANTIDE_FIRST_FRAME_FILE")) {
      // Nanoseconds since the epoch; for example, 0.5 seconds past second 100 gives 100500000000.
      const std::string ns = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
      (void)write_file_atomically(file, ns);
    }
  } catch (...) {
  }
  // What the first frame did not need starts now, after the frame is on its way to the screen.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer app) -> gboolean {
        // start_deferred_work itself ignores a second call, such as the one from the fallback
        // timer.
        static_cast<App*>(app)->start_deferred_work();
        return G_SOURCE_REMOVE;
      },
      data, nullptr);
}

// The page reports its first frame; the deferred start-up work waits for it.
void report_first_frame(WebKitUserContentManager* content, App* app) {
  // Messages posted under "orvantideFirstFrame" reach on_first_frame; the script is injected into
  // the top frame at document start on every load.
  webkit_user_content_manager_register_script_message_handler(content, "orvantideFirstFrame");
  g_signal_connect(content, "script-message-received::orvantideFirstFrame", G_CALLBACK(on_first_frame), app);
  WebKitUserScript* script = webkit_user_script_new(kFirstFrameScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// While tracing, the main loop's stalls: the app's files are served from this thread, so the page
// waits whenever it is held up.
void trace_main_loop_stalls() {
  // A high-priority timer records the time every 10 ms, and a gap above 50 ms means the loop was
  // busy; for example, a 180 ms gap logs "held for 180 ms". The timer owns the heap Watch and
  // deletes it through its destroy function.
  struct Watch {
    gint64 last = g_get_monotonic_time();
  };
  g_timeout_add_full(G_PRIORITY_HIGH, 10, [](gpointer data) -> gboolean {
    auto* watch = static_cast<Watch*>(data);
    const gint64 now = g_get_monotonic_time();
    if (now - watch->last > 50000) {
      trace_startup("main loop held for " + std::to_string((now - watch->last) / 1000) + " ms before this");
    }
    watch->last = now;
    return G_SOURCE_CONTINUE;
  }, new Watch, [](gpointer data) { delete static_cast<Watch*>(data); });
}

void trace_window_steps(GtkWidget* window, WebKitWebView* view) {
  trace_drawing_and_loading(window, view);
  trace_main_loop_stalls();
}

// --- building the window ----------------------------------------------------------------------------

void App::build_web_context() {
  // Web storage lives under the user's data home in a folder named by the bundle id, readable only
  // by the user (0700), with the cache beneath it.
  const std::string data_dir = data_home() + "/" + std::string(kBundleId);
  make_dirs(data_dir, 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", (data_dir + "/cache").c_str(), nullptr);
  // Cookies are kept on disk with the rest of the web view's storage (WebKit keeps them in memory
  // unless told where to write them).
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data_dir + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  trace_startup("  website data manager made");
  context = webkit_web_context_new_with_website_data_manager(manager);
  trace_startup("  web context made");
  // The context keeps its own reference to the manager, so ours is released.
  g_object_unref(manager);

  // on_app_request serves the app scheme with this App as data; registering the scheme as secure
  // and CORS-enabled lets the page treat it as a secure origin and use fetch and XHR against it.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);

  // Under LANG=C the web view would tell the page its language is "C", on which Intl throws;
  // give it the user's language as a valid tag, or "en-US".
  const std::string language = web_view_language([](const char* name) { return std::getenv(name); });
  const gchar* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);

  // Only the exact value "1" turns automation on, and the web view is built with
  // is-controlled-by-automation to match.
  const char* automation_env = std::getenv("ORVANTIDE_WEBVIEW_AUTOMATION");
  automation = automation_env != nullptr && std::string_view(automation_env) == "1";
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// Builds the main window from kMainWindow and the web view inside it, connects every handler, then
// requests the page. The content manager and the settings must be given when the view is
// constructed; the view keeps its own references, so ours are dropped afterwards.
void App::build_window() {
  const WindowConfig& config = kMainWindow;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations ? TRUE : FALSE);
  gtk_window_set_role(GTK_WINDOW(window), std::string(config.label).c_str());
  // A transparent window needs an RGBA visual and must be app-paintable, and the view's background
  // is cleared below for the same reason; without an RGBA visual the window stays opaque.
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  trace_startup("  window made");
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  trace_startup("  window icon decoded");
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Page messages to "orvantide" are answered through on_script_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvantide", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::orvantide", G_CALLBACK(on_script_message), this);
  std::string script = replace_all(std::string(kPageScript), "@PLATFORM@", "linux");
  script = replace_all(std::move(script), "@ARCH@", machine_arch());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  report_first_frame(content, this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("ORVANTIDE_DEVTOOLS") != nullptr);
  // choose_painting sets this flag before this function runs.
  if (paint_on_processor) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                      nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  trace_startup("  web view made");
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (startup_trace_enabled()) trace_window_steps(window, view);
  // The view must ask for motion and button events so that the resize-border and drag-press
  // handlers receive them.
  gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // The page is requested before the window is shown, so loading overlaps with mapping the window.
  const std::string url = std::string(kAppOrigin) + std::string(config.url);
  webkit_web_view_load_uri(view, url.c_str());
  trace_startup("  page requested");
  if (config.visible) gtk_widget_show_all(window);
  if (config.focus) main_window.focus();
}

// What the first frame does not need, started once after it: the tray (on the main thread, as
// GTK wants), then off it the scheme registration (files) and the connection to Discord (a
// handshake of up to two seconds), and the update checks the page asked for meanwhile.
void App::start_deferred_work() {
  // Runs once: the first call wins, whether it comes from the first frame or from the fallback
  // timer.
  if (deferred_work_started) return;
  deferred_work_started = true;
  trace_startup("deferred work starts");
  // GTK objects are made on the main thread, before any background work starts.
  build_tray();
  trace_startup("tray built");
  // Lets the update checks held since construction run now.
  update_tasks.release();
  // The lambda copies exe and the app id, so the background thread does not read App's fields.
  // Scheme registration is skipped when the executable path is unknown, and an empty app id means
  // no connection is tried.
  deferred_tasks.run_in_background([this, exe = exe, app_id = host_settings.discord_app_id] {
    if (exe) {
      XdgSchemeRegistrar registrar(data_home(), config_home(), bundle_icon_png());
      registrar.register_scheme(*exe);
    }
    trace_startup("scheme registered");
    std::unique_ptr<DiscordClient> client;
    if (!app_id.empty()) client = connect_discord(app_id, static_cast<std::uint32_t>(getpid()), kDiscordHandshakeTimeout);
    trace_startup(client ? "connected to Discord" : "no Discord for this run");
    // The client goes into a shared pointer because std::function needs a copyable callable and a
    // unique_ptr can only be moved.
    auto connection = std::make_shared<std::unique_ptr<DiscordClient>>(std::move(client));
    deferred_tasks.run_on_main([this, connection] {
      // Attach runs even when no client was made; this settles DiscordState, so lines asked for
      // from then on are no longer kept. watch_discord then adds a watch only if there is a
      // descriptor.
      discord.attach(std::move(*connection));
      watch_discord();
    });
  });
}

// Later copies hand their arguments over through the instance socket.
void App::watch_instance() {
  // Without a listening socket no copy can hand over, so no watch is added.
  if (instance.listen_fd() < 0) return;
  g_unix_fd_add(
      instance.listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* app = static_cast<App*>(data);
        try {
          // One handover is accepted per wake-up; the watch stays for the whole run, and any
          // exception is dropped so the socket keeps being watched.
          if (auto handover = app->instance.accept_one()) on_second_instance(app->shell, app->links, handover->argv, handover->cwd);
        } catch (...) {
        }
        return G_SOURCE_CONTINUE;
      },
      this);
}

// What the local Discord client sends (pings, answers, a close) is read as it comes.
void App::watch_discord() {
  // The watch reacts to input, hang-up and errors alike; after each pump it removes itself once
  // the client has no descriptor left, for example after the peer closed.
  const int fd = discord.incoming_fd();
  if (fd < 0) return;
  g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto& state = static_cast<App*>(data)->discord;
        state.pump_incoming();
        return state.incoming_fd() >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this);
}

// Without a GPU (no DRM render node: Xvfb, most virtual machines and remote sessions) OpenGL is
// emulated on the processor, and painting the page through that emulation takes the web process
// more memory and time than painting it on the processor directly. Compositing through it costs
// even more: the emulation compiles a program for each kind of layer the page draws, hundreds of
// milliseconds of processor time over the first frames. So without a GPU the web view paints on the
// processor and does not composite (the window's settings); with one it keeps both on the GPU. A
// painting value the user set in the environment stands.
bool has_render_node() {
  // A render node is a /dev/dri entry whose name starts with "renderD", for example renderD128; a
  // missing /dev/dri means there is none.
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (std::string_view(entry->d_name).starts_with("renderD")) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

// True when the web view is to paint on the processor.
bool choose_painting() {
  // With a render node nothing changes. Otherwise the CPU-rendering variable is set unless it is
  // already set (overwrite 0), and true makes build_window turn hardware acceleration off.
  if (has_render_node()) return false;
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
  return true;
}

}  // namespace

// Reads the /proc/self/exe link as path text; nullopt when it cannot be read or is not valid
// UTF-8. Without a path, main skips removing the previous program, scheme registration is skipped,
// and relaunch falls back to /proc/self/exe.
std::optional<std::string> executable_path() {
  std::string buf(PATH_MAX, '\0');
  // One byte of the buffer is kept free; n is the length readlink wrote without a terminating NUL,
  // and the resize trims the buffer to it.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  if (!g_utf8_validate(buf.data(), static_cast<gssize>(buf.size()), nullptr)) return std::nullopt;
  return buf;
}

std::vector<std::uint8_t> bundle_icon_png() { return icon_bytes("/256x256.png"); }

int run_shell(const HostSettings& settings, const std::vector<std::string>& argv,
              const std::optional<std::string>& exe_path, DeepLinkState& deep_link, DiscordState& discord) {
  // App lives on the heap for the whole loop; its address is the data of every signal handler, so
  // it must not move.
  auto app = std::make_unique<App>(settings, argv, exe_path, deep_link, discord);

  // A running copy takes our arguments and we are done, without a window.
  Handover mine;
  if (char* cwd = g_get_current_dir()) {
    mine.cwd = cwd;
    g_free(cwd);
  }
  mine.argv = argv;
  SingleInstance::Options options;
  options.folder = default_instance_folder();
  // The instance check runs before GTK starts, so a second copy hands over its working directory
  // and arguments and returns 0 without needing a display.
  if (app->instance.acquire(options, mine) == SingleInstance::Role::HandedOver) return 0;

  trace_startup("single instance: this copy runs");
  // A missing display ends the run with 1, adding a hint when neither display variable is set.
  if (!gtk_init_check(nullptr, nullptr)) {
    const bool no_display_set = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    std::fprintf(stderr, "Orvantide: running the application failed: cannot open a display%s\n",
                 no_display_set ? " (neither DISPLAY nor WAYLAND_DISPLAY is set)" : "");
    return 1;
  }
  g_set_prgname(std::string(kBundleId).c_str());
  g_set_application_name(std::string(kProductName).c_str());

  trace_startup("gtk initialised");
  // Painting is chosen before the web context and the view exist, so any environment variable it
  // sets is in place before WebKit is set up.
  app->paint_on_processor = choose_painting();
  app->build_web_context();
  trace_startup("web context built");
  app->build_window();
  trace_startup("window built, page requested");
  app->watch_instance();
  // If no first frame arrives within ten seconds, the deferred work starts anyway.
  g_timeout_add(kDeferredWorkFallbackMs, [](gpointer data) -> gboolean {
    static_cast<App*>(data)->start_deferred_work();
    return G_SOURCE_REMOVE;
  }, app.get());
  gtk_main();
  // gtk_main returns only if the loop is quit; quitting through the shell ends the process with
  // _exit instead.
  return 0;
}

}  // namespace orvantide::linux_platform
