// GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <algorithm>
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "descriptors.hpp"
#include "platform.hpp"
#include "self_replace.hpp"

namespace qingsun {

namespace {

class GtkPlatform;

// Deleter for std::unique_ptr: GString_ owns a gchar string that GLib allocated and frees it with
// g_free when it leaves scope; a null pointer is allowed.
template <typename T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFree<gchar>>;

// The page side of the message channel, captured at document start so that a page cannot swap it.
// The message handler is reachable from every frame of a page, the bridge script only from the
// top one (it is injected there alone): each message starts with the window's key, which only the
// bridge script knows, and messages without it are refused.
std::string transportScript(const std::string& channel, const std::string& key) {
  // Builds an expression that runs once and returns a sender closure. The channel and key are
  // pasted inside double-quoted script literals as they are, so neither may hold a quote or
  // backslash. For example, with key "k" the closure posts "k" + text, so sending "{}" posts
  // "k{}".
  return "(function () { const channel = window.webkit.messageHandlers[\"" + channel + "\"]; const key = \"" + key +
         "\"; return function (text) { return channel.postMessage(key + text); }; })()";
}

// What the bridge answers a message that did not come from the bridge script of a top frame.
constexpr const char* kNotMainFrame =
    R"({"ok":false,"error":"the bridge answers only the main frame of the application's pages"})";

// Per-window state, owned by the windows_ map. Its address is the user data of every signal
// handler connected in createWindow, so it has to stay alive until the window's destroy signal has
// been handled.
struct NativeWindow {
  GtkPlatform* owner = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // True from WEBKIT_LOAD_FINISHED until the next WEBKIT_LOAD_STARTED; while it is false,
  // runWhenLoaded queues its work in onLoaded instead of running it.
  bool loaded = false;
  bool alwaysOnTop = false;
  bool focused = false;
  std::string messageKey;  // starts every message of this window's bridge script (see transportScript)
  // The last state reported by window-state-event; it is zero until the first event arrives.
  // toggleMaximize and state() read it.
  GdkWindowState state = GdkWindowState(0);
  // Work queued for the next finished load; it runs once and is then dropped.
  std::vector<std::function<void()>> onLoaded;
  // A drag from another program over the page: its context (referenced while held), the
  // text/uri-list it carries once the web view has fetched it, and where it was dropped. The list
  // may arrive before or after the drop; the files are reported once both are known.
  GdkDragContext* drag = nullptr;
  std::optional<std::string> dragUris;
  std::optional<Position> dropAt;
};

// Drops the reference that holdDrag took and forgets any half-collected data, so the next drag
// starts empty; it may be called with no drag held.
void releaseDrag(NativeWindow& w) {
  if (w.drag) g_object_unref(w.drag);
  w.drag = nullptr;
  w.dragUris.reset();
  w.dropAt.reset();
}

// Calling it again with the same context keeps what was already collected, which lets the data and
// the drop arrive in either order. A different context first discards the previous drag, so two
// drags never mix.
void holdDrag(NativeWindow& w, GdkDragContext* context) {
  if (w.drag == context) return;
  releaseDrag(w);
  w.drag = GDK_DRAG_CONTEXT(g_object_ref(context));
}

// After a restart in place (execv keeps the process id), the previous image's web engine
// processes are still our children: they end once their connections close, and must then be
// reaped. A fresh start has no children, so whatever is there now is theirs.
void reapLeftoverChildren() {
  const pid_t self = getpid();
  // Without /proc nothing is reaped.
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return;
  while (const char* name = g_dir_read_name(proc)) {
    if (!g_ascii_isdigit(name[0])) continue;
    GString_ path(g_build_filename("/proc", name, "stat", nullptr));
    gchar* text = nullptr;
    // A process that ended between listing and reading has no stat file and is skipped.
    if (!g_file_get_contents(path.get(), &text, nullptr, nullptr)) continue;
    GString_ stat(text);
    // "pid (comm) state ppid …"; comm may hold spaces and parentheses, so read after the last ')'.
    const char* close = std::strrchr(stat.get(), ')');
    char state = 0;
    long ppid = 0;
    // Example: for the line "1234 (web (x)) S 42 …", the last ')' is the one after "x)", and
    // sscanf reads the state 'S' and the parent id 42. Only entries whose parent id equals our pid
    // get a watch.
    if (close && std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self) {
      // Once GLib has a child watch on the pid, it waits for the child when it exits, which reaps
      // it; the callback only closes the pid handle.
      g_child_watch_add(GPid(std::atol(name)), [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
    }
  }
  g_dir_close(proc);
}

// Reports the monitor's geometry as GDK gives it, in its logical coordinates. A monitor without a
// model string leaves name at its default.
MonitorInfo monitorInfo(GdkMonitor* monitor) {
  MonitorInfo info;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  info.position = {double(area.x), double(area.y)};
  info.size = {double(area.width), double(area.height)};
  info.scaleFactor = gdk_monitor_get_scale_factor(monitor);
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  return info;
}

// The parse result is not checked; the preset opaque colour is the value the struct starts from.
GdkRGBA parseColour(const std::string& text) {
  GdkRGBA colour{0.0314, 0.0353, 0.0510, 1.0};
  gdk_rgba_parse(&colour, text.c_str());
  return colour;
}

// The application icon (the brand mark of shell/icons: a rounded #0B0D13 square carrying a
// four-pointed #4C7DFF star), drawn at `size` pixels for the window manager and the taskbar.
GdkPixbuf* drawAppIcon(int size) {
  // Draws in a 32-unit design space scaled to the requested size. For example, size 64 scales
  // everything by 2, so the corner radius of 8 becomes 16 pixels.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 32.0, size / 32.0);
  const double r = 8;
  cairo_new_sub_path(cr);
  // The four arcs trace the rounded square clockwise from the top-right corner; close_path joins
  // the last arc to the first.
  cairo_arc(cr, 32 - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, 32 - r, 32 - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, 32 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x0B / 255.0, 0x0D / 255.0, 0x13 / 255.0);
  cairo_fill(cr);
  // Eight points that alternate between the star's tips and its inner corners. The loop starts
  // again at star[0], which only adds a zero-length segment.
  const double star[][2] = {{16, 5}, {18.6, 13.4}, {27, 16}, {18.6, 18.6}, {16, 27}, {13.4, 18.6}, {5, 16}, {13.4, 13.4}};
  cairo_move_to(cr, star[0][0], star[0][1]);
  for (const auto& p : star) cairo_line_to(cr, p[0], p[1]);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x4C / 255.0, 0x7D / 255.0, 0xFF / 255.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Copies the surface's pixels into a new pixbuf that the caller owns, so the surface can be
  // destroyed right after. The result may be null, which init checks.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

// The GTK backend. It keeps the configuration and host given to init, one web context shared by
// every window, and the windows themselves keyed by label. The static handlers reach this object
// through NativeWindow::owner, or through instance_ where a callback takes no user data.
class GtkPlatform final : public Platform {
 public:
  // Releases only the web context made in init; windows are not destroyed here.
  ~GtkPlatform() override {
    if (context_) g_object_unref(context_);
  }

  void prepareProcess() override {
    // Without a GPU the DMABUF renderer paints nothing; the shared-memory path works everywhere.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    reapLeftoverChildren();
    // Where this executable lives, read before an update can replace the file.
    try {
      // The result is not used here; a failure is swallowed at this point.
      linux_platform::runningExecutablePath();
    } catch (const std::exception&) {
      // relaunch and installUpdate report it when they are used
    }
  }

  // Stores the configuration and host, opens the display, and builds the web context that every
  // window will use. If the display cannot be opened, the error names the variable that was set.
  // For example, with DISPLAY empty and WAYLAND_DISPLAY set to "wayland-0", the message is "cannot
  // open display (WAYLAND_DISPLAY=wayland-0)".
  void init(const PlatformConfig& config, PlatformHost& host) override {
    config_ = config;
    host_ = &host;
    g_set_prgname(config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      std::string where = display && *display ? std::string("DISPLAY=") + display
                          : wayland && *wayland ? std::string("WAYLAND_DISPLAY=") + wayland
                                                : std::string("no DISPLAY set");
      throw PlatformError("cannot open display (" + where + ")");
    }
    g_set_application_name("青隼工作台");
    GList* icons = nullptr;
    // Sizes whose drawing fails are left out. The list holds the references drawAppIcon returned,
    // and g_list_free_full drops them once GTK has taken the list.
    for (int size : {16, 32, 48, 64, 128, 256}) {
      if (GdkPixbuf* icon = drawAppIcon(size)) icons = g_list_append(icons, icon);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);

    // A persistent profile in the per-user folders named by the identifier: local storage
    // survives restarts and updates.
    GString_ dataDir(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
    GString_ cacheDir(g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr));
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dataDir.get(), "base-cache-directory",
        cacheDir.get(), nullptr));
    // The context keeps the data manager, so our own reference is dropped right after.
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) throw PlatformError("cannot create the web view context");

    // Serves the application's scheme from the host for every web view of this context. `this` is
    // the user data, and no destroy notify is given.
    webkit_web_context_register_uri_scheme(context_, config.scheme.c_str(), &GtkPlatform::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Secure (local storage, secure context for the engine's loopback address) and CORS-enabled.
    webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
  }

  int run() override {
    // Returns at once when no window exists, since only the closing of the last window ends the
    // loop (see onDestroy).
    if (!windows_.empty()) gtk_main();
    return 0;
  }

  // Throws before building anything if the label is taken. The window is added to the map before
  // its page starts loading, so handlers and host calls can already find it by label.
  void createWindow(const WindowSettings& s) override {
    if (windows_.count(s.label)) throw PlatformError("a window labelled '" + s.label + "' already exists");
    auto native = std::make_unique<NativeWindow>();
    NativeWindow* w = native.get();
    w->owner = this;
    w->label = s.label;
    w->alwaysOnTop = s.alwaysOnTop;

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, s.title.c_str());
    gtk_window_set_default_size(w->window, int(s.width), int(s.height));
    // If only one minimum is given, the other becomes 1. For example, minWidth 400 without
    // minHeight gives a minimum of 400×1.
    if (s.minWidth || s.minHeight) {
      GdkGeometry geometry{};
      geometry.min_width = int(s.minWidth.value_or(1));
      geometry.min_height = int(s.minHeight.value_or(1));
      gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(w->window, s.resizable);
    gtk_window_set_keep_above(w->window, s.alwaysOnTop);
    // An explicit position needs both x and y; with either missing, centring applies if asked.
    if (s.x && s.y) {
      gtk_window_move(w->window, int(*s.x), int(*s.y));
    } else if (s.center) {
      // Placed before it maps, so that the window never shows at the screen's corner first.
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        // Example: a 1920×1040 work area at (0,0) and an 1200×800 window give (360,120). A window
        // larger than the work area goes to the area's origin, because the offset is clamped at 0.
        gtk_window_move(w->window, area.x + std::max(0, (area.width - int(s.width)) / 2),
                        area.y + std::max(0, (area.height - int(s.height)) / 2));
      } else {
        // With no monitor known, GTK's own centring is used instead.
        gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
      }
    }
    gtk_window_set_focus_on_map(w->window, s.focus);

    // The canvas colour from the first frame on, before the page paints.
    GtkCssProvider* css = gtk_css_provider_new();
    // The colour text goes into the CSS rule as it is.
    const std::string rule = "window { background-color: " + s.backgroundColour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A fresh random UUID for each window, so one window's key is refused by every other window.
    GString_ key(g_uuid_string_random());
    w->messageKey = key.get();
    const std::string script = config_.bridgeScript(s.label, transportScript(config_.messageChannel, w->messageKey));
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, userScript);
    webkit_user_script_unref(userScript);
    // A detailed signal name, so the handler sees only messages on this channel.
    const std::string signal = "script-message-with-reply-received::" + config_.messageChannel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkPlatform::onMessage), w);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, config_.messageChannel.c_str(), nullptr);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, nullptr));
    // The web view keeps the content manager, so our reference can go.
    g_object_unref(content);
    const GdkRGBA background = parseColour(s.backgroundColour);
    webkit_web_view_set_background_color(w->view, &background);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    // Blocks window.open without a user action. New-window requests that do get through are
    // refused in onDecidePolicy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef QINGSUN_DEV_SERVER_URL
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    // A window that cannot be resized keeps its view at the given size.
    if (!s.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), int(s.width), int(s.height));

    g_signal_connect(w->view, "notify::zoom-level", G_CALLBACK(&GtkPlatform::onZoom), w);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkPlatform::onDecidePolicy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkPlatform::onLoadChanged), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkPlatform::onWebProcessGone), w);
    // Connected before the web view's own drop handling, which still runs: the page keeps its
    // drag and drop, and a dropped file cannot navigate the window (see onDecidePolicy).
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&GtkPlatform::onDragData), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&GtkPlatform::onDragDrop), w);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkPlatform::onConfigure), w);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&GtkPlatform::onWindowState), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkPlatform::onFocusIn), w);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&GtkPlatform::onFocusOut), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkPlatform::onDestroy), w);

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    // The map now owns the window; w stays valid because the object lives on the heap behind the
    // unique_ptr.
    windows_[s.label] = std::move(native);
    webkit_web_view_load_uri(w->view, s.url.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    // With visible false, the page still loads in a hidden window.
    if (s.visible) {
      gtk_widget_show(GTK_WIDGET(w->window));
      if (s.focus) gtk_window_present(w->window);
    }
  }

  // Labels come out in sorted order, since windows_ is a std::map.
  std::vector<std::string> windowLabels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, _] : windows_) labels.push_back(label);
    return labels;
  }

  bool hasWindow(const std::string& label) const override { return windows_.count(label) != 0; }

  // These and every other label-based method throw PlatformError for an unknown label, through
  // get.
  void show(const std::string& label) override { gtk_widget_show(GTK_WIDGET(get(label).window)); }
  void hide(const std::string& label) override { gtk_widget_hide(GTK_WIDGET(get(label).window)); }
  void unminimize(const std::string& label) override { gtk_window_deiconify(get(label).window); }
  void setFocus(const std::string& label) override {
    NativeWindow& w = get(label);
    // Raises the window with the current time, then moves keyboard focus into the web view so that
    // the page takes keystrokes.
    gtk_window_present_with_time(w.window, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  }
  void setAlwaysOnTop(const std::string& label, bool onTop) override {
    NativeWindow& w = get(label);
    w.alwaysOnTop = onTop;
    gtk_window_set_keep_above(w.window, onTop);
  }
  void toggleMaximize(const std::string& label) override {
    NativeWindow& w = get(label);
    // Uses the cached state; before any state event it reads as not maximized, so the window gets
    // maximized.
    if (w.state & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(w.window);
    } else {
      gtk_window_maximize(w.window);
    }
  }
  void close(const std::string& label) override {
    get(label);
    // Later, outside the caller's stack: the page asking may be the one going away.
    auto* name = new std::string(label);
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::string> name(static_cast<std::string*>(data));
          // A lambda with no captures cannot reach `this`, hence instance_. The second check
          // covers a window that was destroyed before the idle callback ran. Destroying the window
          // fires onDestroy, which removes the entry.
          if (instance_ && instance_->windows_.count(*name)) {
            gtk_widget_destroy(GTK_WIDGET(instance_->windows_[*name]->window));
          }
          return G_SOURCE_REMOVE;
        },
        name);
  }

  std::string title(const std::string& label) const override {
    const char* t = gtk_window_get_title(get(label).window);
    return t ? t : "";
  }
  Size innerSize(const std::string& label) const override {
    int width = 0, height = 0;
    // The size GTK has for the window itself, without the window manager's decorations.
    gtk_window_get_size(get(label).window, &width, &height);
    return {double(width), double(height)};
  }
  Size outerSize(const std::string& label) const override {
    const NativeWindow& w = get(label);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    // Before the window is realized there is no GdkWindow and no frame, so the inner size is
    // returned instead.
    if (!gdk) return innerSize(label);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return {double(frame.width), double(frame.height)};
  }
  Position innerPosition(const std::string& label) const override {
    const NativeWindow& w = get(label);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    int x = 0, y = 0;
    // Screen coordinates of the client area; (0,0) until the window is realized.
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return {double(x), double(y)};
  }
  Position outerPosition(const std::string& label) const override {
    const NativeWindow& w = get(label);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    // Unrealized: falls back to the position GTK has recorded for the window.
    if (!gdk) {
      int x = 0, y = 0;
      gtk_window_get_position(w.window, &x, &y);
      return {double(x), double(y)};
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return {double(frame.x), double(frame.y)};
  }
  double scaleFactor(const std::string& label) const override {
    // The integer GTK scale of the window, for example 2 on a doubled display.
    return gtk_widget_get_scale_factor(GTK_WIDGET(get(label).window));
  }
  WindowState state(const std::string& label) const override {
    const NativeWindow& w = get(label);
    WindowState st;
    st.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
    st.minimized = (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    st.maximized = (w.state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Active as GTK sees it, or focused according to the last focus event.
    st.focused = gtk_window_is_active(w.window) || w.focused;
    st.alwaysOnTop = w.alwaysOnTop;
    return st;
  }

  std::vector<MonitorInfo> monitors() const override {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    // With no display the list is empty.
    if (!display) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitorInfo(m));
    }
    return out;
  }
  std::optional<MonitorInfo> currentMonitor(const std::string& label) const override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(get(label).window));
    GdkDisplay* display = gdk_display_get_default();
    // An unrealized window has no monitor to report.
    if (!gdk || !display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
    if (!m) return std::nullopt;
    return monitorInfo(m);
  }
  std::optional<MonitorInfo> primaryMonitor() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // When no primary monitor is set, the first one stands in; with no monitors at all the result
    // is empty.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return monitorInfo(m);
  }
  std::string theme(const std::string& label) const override {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(get(label).window));
    gboolean preferDark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name, nullptr);
    GString_ themeName(name);
    // Dark when dark is preferred or the theme name ends in "-dark" or ":dark". For example,
    // "Adwaita-dark" gives dark and "Adwaita" gives light. A null theme name counts as light.
    const bool dark = preferDark || (themeName && g_str_has_suffix(themeName.get(), "-dark")) ||
                      (themeName && g_str_has_suffix(themeName.get(), ":dark"));
    return dark ? "dark" : "light";
  }
  Position cursorPosition() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    // The pointer's position on its screen; (0,0) when there is no pointer.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {double(x), double(y)};
  }
  void toggleDevtools(const std::string& label) override {
    NativeWindow& w = get(label);
    // Does nothing unless developer extras are on, which createWindow does only when
    // QINGSUN_DEV_SERVER_URL is defined. While the inspector is shown it has a web view, so the
    // call toggles it.
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w.view))) return;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
  }

  void runScript(const std::string& label, const std::string& script) override {
    // Runs without waiting: its result and any error are discarded.
    webkit_web_view_evaluate_javascript(get(label).view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Runs body as the body of an async function in the page, now if the page has finished loading,
  // else after the next load finishes. done gets (true, JSON of the value) or (false, error
  // message). For example, returning 42 gives (true, "42"), and returning undefined gives (true,
  // "null").
  void runWhenLoaded(const std::string& label, const std::string& body,
                     std::function<void(bool, std::string)> done) override {
    NativeWindow& w = get(label);
    auto run = [view = w.view, body, done]() {
      // The heap copy belongs to the completion callback, which frees it through cb.
      auto* callback = new std::function<void(bool, std::string)>(done);
      webkit_web_view_call_async_javascript_function(
          view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool, std::string)>> cb(
                static_cast<std::function<void(bool, std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
              (*cb)(false, error ? error->message : "script failed");
              if (error) g_error_free(error);
              return;
            }
            // An undefined value, or one that jsc_value_to_json cannot convert, is reported as
            // "null".
            GString_ text(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
            (*cb)(true, text ? text.get() : "null");
            g_object_unref(value);
          },
          callback);
    };
    if (w.loaded) {
      run();
    } else {
      w.onLoaded.push_back(run);
    }
  }

  void showSaveDialog(const std::string& parentLabel, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) override {
    // An unknown parent label gives a dialog with no parent, which is then not modal either.
    GtkWindow* parent = windows_.count(parentLabel) ? windows_[parentLabel]->window : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? "保存" : options.title.c_str(),
                                                               parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // The base name always becomes the proposed name; only an absolute path also sets the folder.
    // For example, "/tmp/report.csv" opens /tmp with "report.csv", while "report.csv" only sets
    // the name.
    if (!options.defaultPath.empty()) {
      GString_ base(g_path_get_basename(options.defaultPath.c_str()));
      if (g_path_is_absolute(options.defaultPath.c_str())) {
        GString_ folder(g_path_get_dirname(options.defaultPath.c_str()));
        gtk_file_chooser_set_current_folder(chooser, folder.get());
      }
      gtk_file_chooser_set_current_name(chooser, base.get());
    }
    for (const FileFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        // Each extension adds its lower and upper form. For example, "csv" adds "*.csv" and
        // "*.CSV", while "*" adds just "*" because its upper form is the same.
        const std::string pattern = ext == "*" ? "*" : "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        GString_ upper(g_ascii_strup(pattern.c_str(), -1));
        if (pattern != upper.get()) gtk_file_filter_add_pattern(filter, upper.get());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
    // The response handler owns and frees the heap callback.
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(std::optional<std::string>)>> cb(
                           static_cast<std::function<void(std::optional<std::string>)>*>(data));
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GString_ name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                         if (name) path = name.get();
                       }
                       // Drops the reference from gtk_file_chooser_native_new, which kept the
                       // dialog alive until it answered.
                       g_object_unref(d);
                       (*cb)(path);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  // Replaces the process image with the current executable, using the arguments it was started
  // with. It only returns by throwing: either the path is unknown or execv failed.
  void relaunch() override {
    std::string exe;
    try {
      exe = linux_platform::runningExecutablePath();
    } catch (const std::exception& e) {
      throw PlatformError(std::string("cannot restart: ") + e.what());
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Splits the NUL-separated command line. For example, "app\0--x\0" gives {"app", "--x"}, and
    // the loop ends when start reaches the size after the trailing NUL. Text without a final NUL
    // is taken whole through the npos branch.
    for (std::size_t start = 0; start < raw.size();) {
      const std::size_t end = raw.find('\0', start);
      args.push_back(raw.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // An empty or unreadable command line falls back to the executable alone.
    if (args.empty()) args.push_back(exe);
    std::vector<char*> argv;
    // The pointers point into args, which outlives the execv call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Only the standard streams go on into the new image.
    linux_platform::closeOnExecFrom(3);
    execv(exe.c_str(), argv.data());
    throw PlatformError(std::string("cannot restart: ") + std::strerror(errno));
  }

  void postToMain(std::function<void()> task) override {
    // The task is freed by the destroy notify after its single run, and also if the source is
    // removed without running.
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // The boundary of the event loop: nothing unwinds through GLib's frames.
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
          }
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  AfterInstall installUpdate(const std::string& package) override {
    // The package is the new executable itself; it takes the place of the running one.
    std::string exe;
    try {
      exe = linux_platform::runningExecutablePath();
    } catch (const std::exception& e) {
      throw PlatformError(std::string("cannot install the update: ") + e.what());
    }
    // replaceFileAtomically returns a message only on failure, and that message is thrown as it
    // is.
    if (auto failure = linux_platform::replaceFileAtomically(exe, package)) throw PlatformError(*failure);
    return AfterInstall::Relaunch;
  }

  std::string platformName() const override { return "linux"; }
  std::string platformVersion() const override {
    struct utsname name {};
    // The kernel release string, or "" if uname fails.
    if (uname(&name) != 0) return "";
    return name.release;
  }

  static GtkPlatform* instance_;

 private:
  // The method is const, yet returns a mutable window, because the map holds pointers.
  NativeWindow& get(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) throw PlatformError("no window labelled '" + label + "'");
    return *it->second;
  }

  // Answers a request for the application's scheme from the host's assets. A URI that
  // assetRequestPath does not map to a path leaves answer at its default, which then goes through
  // the same status check.
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The address as the web view has it: broken escapes ("/%", "/%%32%65") are the resolver's
    // business, which answers them like any other unknown path.
    const auto path = assetRequestPath(uri ? uri : "", self->config_.assetOrigin);
    AssetResponse answer;
    if (path) {
      try {
        answer = self->host_->serveAsset(*path);
      } catch (const std::exception& e) {
        // An exception from the host becomes a failed request; nothing is thrown into WebKit.
        GError* failure = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
        return;
      }
    }
    // Every status other than 200 is reported as a not-found error, without a body.
    if (answer.status != 200) {
      GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
      webkit_uri_scheme_request_finish_error(request, missing);
      g_error_free(missing);
      return;
    }
    // The decoded asset itself, shared with the shell's store for as long as the web view reads it.
    auto* body = new std::shared_ptr<const std::string>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func((*body)->data(), (*body)->size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, answer.mimeType.c_str());
    // The type as a header too: page code reads it from the response's headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.mimeType.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Our references are dropped once the request has been finished.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Every path ends in one call to answer, which sends the reply and releases the reply and
  // context references taken above, so it is meant to run once per message. It may run later, from
  // the host. Returning TRUE tells WebKit that a reply will come.
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GString_ text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    const std::string_view key = w->messageKey;
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto answer = [reply, js](std::string replyText) {
      JSCValue* result = jsc_value_new_string(js, replyText.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // The URI of the page as the view has it, passed to the host; "" when there is none.
    const char* pageUrl = webkit_web_view_get_uri(w->view);
    if (!text) {
      answer(R"({"ok":false,"error":"malformed bridge message"})");
      return TRUE;
    }
    const std::string_view message = text.get();
    // Example: with key "abc", the message "abc{…}" reaches the host as "{…}", while "{…}" alone
    // is refused. An empty key refuses everything.
    if (key.empty() || !message.starts_with(key)) {
      answer(kNotMainFrame);
      return TRUE;
    }
    w->owner->host_->handleMessage(w->label, pageUrl ? pageUrl : "", message.substr(key.size()), answer);
    return TRUE;
  }

  static void onZoom(WebKitWebView* view, GParamSpec*, gpointer) {
    // No browser zoom: neither Ctrl+plus/minus/0 nor Ctrl+wheel changes the scale.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  // A navigation counts as the application's own when its URI starts with appOrigin or with
  // "blob:" plus that origin, or is exactly about:blank.
  static bool isAppPage(const char* uri, const std::string& origin) {
    if (!uri) return false;
    if (std::strncmp(uri, origin.c_str(), origin.size()) == 0) return true;
    // Object URLs the page made itself, and blank frames.
    const std::string blob = "blob:" + origin;
    return std::strncmp(uri, blob.c_str(), blob.size()) == 0 || std::strcmp(uri, "about:blank") == 0;
  }

  static bool isWebLink(const char* uri) {
    return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
  }

  // Lets other decision types, such as responses, pass. A navigation to an application page goes
  // ahead, while new-window requests are always refused. A user-clicked http(s) link is handed to
  // the desktop, and every other case is ignored. TRUE marks the decision as taken here.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppPage(uri, w->owner->config_.appOrigin)) {
      return FALSE;
    }
    // The windows show the application's own pages only (frames included). A web link the user
    // clicked opens in the desktop's browser instead; everything else is dropped.
    if (isWebLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
      GError* error = nullptr;
      // A failure to open the link is only freed, not reported.
      if (!gtk_show_uri_on_window(w->window, uri, GDK_CURRENT_TIME, &error) && error) g_error_free(error);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    // A new load starts with loaded false, so work from runWhenLoaded waits for it to finish.
    if (event == WEBKIT_LOAD_STARTED) {
      w->loaded = false;
      w->owner->host_->pageLoadStarted(w->label);
    } else if (event == WEBKIT_LOAD_FINISHED) {
      w->loaded = true;
      // The queue is taken before running, and clear leaves the moved-from vector surely empty.
      // Work that calls runWhenLoaded meanwhile sees loaded true and runs at once instead of being
      // queued.
      auto pending = std::move(w->onLoaded);
      w->onLoaded.clear();
      for (auto& fn : pending) fn();
    }
  }

  static gboolean onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // When the web process dies, the page is reloaded; FALSE lets other handlers see the signal
    // too.
    webkit_web_view_reload(view);
    return FALSE;
  }

  // Files dropped from another program are reported to the window as a shell event. Drags that
  // start in this program (inside a page) are the page's own business.
  static void onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                         gpointer user) {
    auto* w = static_cast<NativeWindow*>(user);
    // A source widget exists only for drags that started inside this process, so those are left to
    // the page.
    if (gtk_drag_get_source_widget(context)) return;
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    holdDrag(*w, context);
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    // Data that is empty or missing is stored as "" rather than left unset, so the drop can still
    // be reported.
    w->dragUris = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), std::size_t(length)) : "";
    reportDrop(*w);
  }

  // Records where the drop landed. FALSE lets the web view handle the drop as well.
  static gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user) {
    auto* w = static_cast<NativeWindow*>(user);
    if (gtk_drag_get_source_widget(context)) return FALSE;
    holdDrag(*w, context);
    w->dropAt = Position{double(x), double(y)};
    reportDrop(*w);
    return FALSE;  // the web view goes on with the drop
  }

  // Reports only once the context, the URI list and the position are all known. The state is
  // copied and released before the host is called, so a new drag begun from the host callback is
  // not wiped.
  static void reportDrop(NativeWindow& w) {
    if (!w.drag || !w.dragUris || !w.dropAt) return;
    const std::string uris = std::move(*w.dragUris);
    const Position at = *w.dropAt;
    releaseDrag(w);
    w.owner->host_->filesDropped(w.label, uris, at);
  }

  // Each configure event reports both the size and the position, whether one or both changed.
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkPlatform* self = w->owner;
    const std::string label = w->label;
    self->host_->windowResized(label, self->innerSize(label));
    self->host_->windowMoved(label, self->outerPosition(label));
    return FALSE;
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Replaces the cached state with the new flags as a whole.
    static_cast<NativeWindow*>(data)->state = event->new_window_state;
    return FALSE;
  }
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<NativeWindow*>(data)->focused = true;
    return FALSE;
  }
  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<NativeWindow*>(data)->focused = false;
    return FALSE;
  }

  // Takes the window out of the map and keeps it alive in `gone` until the function returns, so
  // `w` stays valid through the host callback. A label already gone from the map is ignored.
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkPlatform* self = w->owner;
    const std::string label = w->label;
    auto it = self->windows_.find(label);
    if (it == self->windows_.end()) return;
    std::unique_ptr<NativeWindow> gone = std::move(it->second);
    self->windows_.erase(it);
    releaseDrag(*gone);
    self->host_->windowClosed(label);
    // The process ends when its last window has closed.
    if (self->windows_.empty()) gtk_main_quit();
  }

  // Copy of init's configuration: scheme, origins, channel and bridge script builder.
  PlatformConfig config_;
  PlatformHost* host_ = nullptr;
  // Shared by every window; created in init, released in the destructor.
  WebKitWebContext* context_ = nullptr;
  // Keyed by label; each entry is removed only in onDestroy.
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
};

// Set by createPlatform; the idle callback in close reaches the platform through it.
GtkPlatform* GtkPlatform::instance_ = nullptr;

}  // namespace

std::unique_ptr<Platform> createPlatform() {
  auto platform = std::make_unique<GtkPlatform>();
  // Records the new platform for the callbacks that cannot carry a pointer to it; the caller owns
  // the object.
  GtkPlatform::instance_ = platform.get();
  return platform;
}

}  // namespace qingsun
