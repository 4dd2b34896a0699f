#pragma once
// What the shell needs of a desktop platform. Everything behind this interface lives in one folder
// per platform (platform/linux: GTK 3 + WebKitGTK); everything in front of it is portable.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"

namespace qingsun {

struct WindowSettings {
  std::string label;
  std::string url;  // absolute URL of the page to load
  std::string title;
  double width = 800;   // inner size, logical pixels
  double height = 600;
  std::optional<double> x, y;  // outer position; centred when absent and `center` is set
  std::optional<double> minWidth, minHeight;
  bool center = false;
  bool resizable = true;
  bool alwaysOnTop = false;
  bool focus = true;
  bool visible = true;
  std::string backgroundColour = "#08090D";
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "md", "csv"
};

struct SaveDialogOptions {
  std::string title;
  std::string defaultPath;  // a file name, or a path whose folder the dialog opens in
  std::vector<FileFilter> filters;
};

struct Size {
  double width = 0, height = 0;
};
struct Position {
  double x = 0, y = 0;
};

struct MonitorInfo {
  std::string name;   // the model, or empty when the system does not say
  Position position;  // top left corner on the desktop, logical pixels
  Size size;          // logical pixels
  double scaleFactor = 1;
};

struct WindowState {
  bool visible = false, minimized = false, maximized = false, focused = false, alwaysOnTop = false;
};

// A platform failure with a description for the caller (an unknown window, a refused operation).
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called by the platform, on the main thread.
class PlatformHost {
 public:
  virtual ~PlatformHost() = default;
  // A request on the asset protocol; `path` is the raw (still percent-encoded) path of the URL.
  virtual AssetResponse serveAsset(const std::string& path) = 0;
  // A message from the bridge script of the window `label`, sent by the main frame of a page at
  // `pageUrl` (the platform refuses messages from other frames itself). `reply` must be called
  // exactly once, possibly later.
  virtual void handleMessage(const std::string& label, const std::string& pageUrl, std::string_view message,
                             std::function<void(std::string)> reply) = 0;
  virtual void windowResized(const std::string& label, Size innerSize) = 0;
  virtual void windowMoved(const std::string& label, Position outerPosition) = 0;
  virtual void pageLoadStarted(const std::string& label) = 0;
  virtual void windowClosed(const std::string& label) = 0;
  // Files from another program were dropped onto the window `label`: the `text/uri-list` the drag
  // carried, and where it was dropped (logical pixels, relative to the page).
  virtual void filesDropped(const std::string& label, const std::string& uriList, Position position) = 0;
};

struct PlatformConfig {
  std::string identifier;      // names the per-user data and cache folders of the web view
  std::string scheme;          // the asset protocol
  std::string appOrigin;       // pages from this origin (and only these) may use the bridge
  std::string assetOrigin;     // "qingsun://app/": what the asset protocol serves
  std::string messageChannel;  // name of the bridge's message channel
  // Builds the document-start script for a window, given the platform's transport expression
  // (a JavaScript function taking the message text and answering a promise of the reply text).
  std::function<std::string(const std::string& label, const std::string& transport)> bridgeScript;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Process-wide preparation before anything else (environment of the web engine).
  virtual void prepareProcess() {}
  // Connects to the display and sets up the web engine. Throws on failure.
  virtual void init(const PlatformConfig& config, PlatformHost& host) = 0;
  // Runs the event loop until the last window has closed; answers the exit status.
  virtual int run() = 0;

  // Windows. Operations on a label that names no window throw PlatformError.
  virtual void createWindow(const WindowSettings& settings) = 0;
  virtual std::vector<std::string> windowLabels() const = 0;
  virtual bool hasWindow(const std::string& label) const = 0;
  virtual void show(const std::string& label) = 0;
  virtual void hide(const std::string& label) = 0;
  virtual void unminimize(const std::string& label) = 0;
  virtual void setFocus(const std::string& label) = 0;
  virtual void setAlwaysOnTop(const std::string& label, bool onTop) = 0;
  virtual void toggleMaximize(const std::string& label) = 0;
  virtual void close(const std::string& label) = 0;
  virtual std::string title(const std::string& label) const = 0;
  virtual Size innerSize(const std::string& label) const = 0;
  virtual Size outerSize(const std::string& label) const = 0;
  virtual Position innerPosition(const std::string& label) const = 0;
  virtual Position outerPosition(const std::string& label) const = 0;
  virtual double scaleFactor(const std::string& label) const = 0;
  virtual WindowState state(const std::string& label) const = 0;
  // The screens: all of them, the one a window is mostly on, the primary one.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> currentMonitor(const std::string& label) const = 0;
  virtual std::optional<MonitorInfo> primaryMonitor() const = 0;
  // "light" or "dark": the desktop theme the window is drawn in.
  virtual std::string theme(const std::string& label) const = 0;
  // The mouse pointer on the desktop, logical pixels.
  virtual Position cursorPosition() const = 0;
  // Opens or closes the web view's developer tools; does nothing in builds that have none.
  virtual void toggleDevtools(const std::string& label) = 0;

  // Runs a script in the top frame of a window's page (event delivery). Fire and forget.
  virtual void runScript(const std::string& label, const std::string& script) = 0;
  // Runs the body of an async function once the window's page has loaded and hands back its
  // result as JSON (or an error text). Used by the test build only.
  virtual void runWhenLoaded(const std::string& label, const std::string& functionBody,
                             std::function<void(bool ok, std::string result)> done) = 0;

  // The native save dialog; answers the chosen path or nothing when cancelled.
  virtual void showSaveDialog(const std::string& parentLabel, const SaveDialogOptions& options,
                              std::function<void(std::optional<std::string>)> done) = 0;

  // Replaces the running process with a fresh start of the same executable (the file now at the
  // executable's path, which an update may have replaced). Throws on failure.
  virtual void relaunch() = 0;

  // Runs `task` on the window thread soon. The one operation that may be called from any thread.
  // An exception thrown by `task` ends there: it never unwinds into the event loop. Callers that
  // owe someone an answer use postGuarded (below) to turn it into that answer.
  virtual void postToMain(std::function<void()> task) = 0;

  // What follows a successful installation.
  enum class AfterInstall {
    Relaunch,  // the new version is in place: start it (Linux, where the executable is replaced)
    Exit,      // the platform's installer runs and starts the application itself (Windows, passive)
  };
  // Installs a verified update package of this platform's kind: on Linux the new executable, which
  // atomically replaces the running one; on Windows an installer, started in passive mode. Runs on
  // a worker thread and never touches windows. Throws PlatformError; when the system refuses, the
  // text says "permission denied".
  virtual AfterInstall installUpdate(const std::string& package) = 0;

  virtual std::string platformName() const = 0;
  virtual std::string platformVersion() const = 0;
};

// Posts `task` to the window thread; if it throws, `failed` runs there with the description (an
// exception of no standard type reads "unknown error").
void postGuarded(Platform& platform, std::function<void()> task, std::function<void(std::string)> failed);

// Implemented by the platform folder.
std::unique_ptr<Platform> createPlatform();

}  // namespace qingsun
