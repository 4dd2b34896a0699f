/*
 * Turns bridge messages from pages into command calls. Shell::dispatch checks the page's origin,
 * the message size, its JSON shape, refusal and the command table, in that order. It then runs the
 * handler with a Call whose resolve and reject share one flag, so only the first answer reaches
 * the page and a thrown exception becomes a rejection. Registration functions fill a CommandTable
 * that maps names to handlers. Shell keeps one set of listened events per window: event.listen and
 * event.unlisten change it, and a page load or a window close clears it. emit runs a __deliver
 * script only in windows that listen, and the platform's resize, move and drop notices become
 * events sent to their own window.
 */
#include "commands.hpp"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app_version.hpp"
#include "identity.hpp"
#include "permissions.hpp"

namespace qingsun {

using nlohmann::json;

namespace {

// A missing key, a value of another type, or an item that is not an object at all (find then
// answers end) all throw ArgumentError, which dispatch turns into a rejection.
std::string requireString(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) throw ArgumentError(std::string("argument '") + name + "' must be a text");
  return it->get<std::string>();
}

// A missing key and an explicit null both mean "not given"; an integer argument is converted to
// double.
std::optional<double> optionalNumber(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw ArgumentError(std::string("argument '") + name + "' must be a number");
  return it->get<double>();
}

// "1", "16384", "-32767", "0.5": a bound as a page would write it.
std::string numberText(double value) {
  // %g with 32 bytes fits any double. Whole bounds print without a fraction: 16384 gives "16384",
  // -32767 gives "-32767", 0.5 gives "0.5".
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::optional<bool> optionalBool(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw ArgumentError(std::string("argument '") + name + "' must be true or false");
  return it->get<bool>();
}

std::optional<std::string> optionalString(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ArgumentError(std::string("argument '") + name + "' must be a text");
  return it->get<std::string>();
}

// The window a window command acts on: the one named by "label", else the caller's own.
std::string targetWindow(Shell& shell, const Call& call) {
  // When "label" is missing or null, the caller's own window is the target. An unknown label is
  // refused before the platform is asked.
  std::string label = optionalString(call.args, "label").value_or(call.sender);
  if (!shell.platform().hasWindow(label)) throw ArgumentError("no window labelled '" + label + "'");
  return label;
}

json sizeJson(Size s) { return {{"width", s.width}, {"height", s.height}}; }
json positionJson(Position p) { return {{"x", p.x}, {"y", p.y}}; }
json monitorJson(const MonitorInfo& m) {
  // A monitor without a name is reported with the name null, not "".
  return {{"name", m.name.empty() ? json(nullptr) : json(m.name)},
          {"position", positionJson(m.position)},
          {"size", sizeJson(m.size)},
          {"scaleFactor", m.scaleFactor}};
}
json monitorJson(const std::optional<MonitorInfo>& m) { return m ? monitorJson(*m) : json(nullptr); }

// The replace handler turns invalid UTF-8 in any text into U+FFFD, so building the reply never
// throws.
std::string answer(bool ok, const json& valueOrError) {
  json reply = ok ? json{{"ok", true}, {"value", valueOrError}} : json{{"ok", false}, {"error", valueOrError}};
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The negated test also rejects NaN, because every comparison with NaN is false, and isfinite
// rejects infinities. For example, width 0 against a minimum of 1 throws "argument 'width' must be
// a number from 1 to …".
std::optional<double> optionalNumberIn(const json& args, const char* name, double min, double max) {
  const auto value = optionalNumber(args, name);
  if (value && !(std::isfinite(*value) && *value >= min && *value <= max)) {
    throw ArgumentError(std::string("argument '") + name + "' must be a number from " + numberText(min) + " to " +
                        numberText(max));
  }
  return value;
}

// ---- CommandTable -------------------------------------------------------------------------------

void CommandTable::add(const std::string& name, CommandHandler handler) { handlers_[name] = std::move(handler); }

// Answers nullptr for an unregistered name; dispatch then replies "unknown command".
const CommandHandler* CommandTable::find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

// Names come out in the iteration order of handlers_.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

// ---- Facilities ---------------------------------------------------------------------------------

void registerProcessCommands(CommandTable& table) {
  // resolve is reached only when relaunch returns.
  table.add("process.relaunch", [](Shell& shell, const Call& call) {
    shell.platform().relaunch();  // replaces the process; returns only where that is not so
    call.resolve(nullptr);
  });
}

void registerDialogCommands(CommandTable& table) {
  // Every filter must have a text "name" and a list "extensions" of texts. One malformed entry
  // rejects the whole call before any dialog opens.
  table.add("dialog.save", [](Shell& shell, const Call& call) {
    SaveDialogOptions options;
    options.title = optionalString(call.args, "title").value_or("");
    options.defaultPath = optionalString(call.args, "defaultPath").value_or("");
    if (auto it = call.args.find("filters"); it != call.args.end() && !it->is_null()) {
      if (!it->is_array()) throw ArgumentError("argument 'filters' must be a list");
      for (const auto& item : *it) {
        FileFilter filter;
        filter.name = requireString(item, "name");
        auto exts = item.find("extensions");
        if (exts == item.end() || !exts->is_array()) throw ArgumentError("a filter needs a list 'extensions'");
        for (const auto& ext : *exts) {
          if (!ext.is_string()) throw ArgumentError("a filter's extensions must be texts");
          filter.extensions.push_back(ext.get<std::string>());
        }
        options.filters.push_back(std::move(filter));
      }
    }
    // The dialog answers later, after dispatch has returned and its Call is gone. So the callback
    // captures a copy of resolve, which holds the reply and the shared answered flag, and a
    // pointer to the Shell.
    Shell* self = &shell;
    auto resolve = call.resolve;
    shell.platform().showSaveDialog(call.sender, options, [self, resolve](std::optional<std::string> path) {
      if (!path) return resolve(nullptr);
      // Only a path picked here is remembered, and write_text_file accepts nothing else.
      self->savedPaths().remember(*path);
      resolve(*path);
    });
  });
}

void registerWriteTextFile(CommandTable& table) {
  table.add("write_text_file", [](Shell& shell, const Call& call) {
    const std::string path = requireString(call.args, "path");
    // The path first: a refused path is answered before the content is even looked at.
    if (!shell.savedPaths().contains(path)) return call.reject(writeFailure(path, EACCES));
    auto content = call.args.find("content");
    if (content == call.args.end() || !content->is_string()) throw ArgumentError("argument 'content' must be a text");
    // Written from where the message put it, without a copy.
    if (auto failure = writeTextFile(path, content->get_ref<const std::string&>(), shell.savedPaths())) {
      return call.reject(*failure);
    }
    call.resolve(nullptr);
  });
}

void registerCoreCommands(CommandTable& table) {
  // application
  table.add("app.version", [](Shell&, const Call& c) { c.resolve(std::string(appVersion())); });
  table.add("app.identifier", [](Shell&, const Call& c) { c.resolve(std::string(kIdentifier)); });
  // Always answers null.
  table.add("app.bundle_type", [](Shell&, const Call& c) { c.resolve(nullptr); });
  table.add("app.platform_version", [](Shell& s, const Call& c) { c.resolve(s.platform().platformVersion()); });
  table.add("app.supports_multiple_windows", [](Shell&, const Call& c) { c.resolve(true); });

  // events
  table.add("event.listen", [](Shell& s, const Call& c) {
    // Names are checked before a listener is recorded, so the listener sets hold only valid names.
    const std::string event = requireString(c.args, "event");
    if (!isValidEventName(event)) throw ArgumentError("invalid event name '" + event + "'");
    s.listen(c.sender, event);
    c.resolve(nullptr);
  });
  table.add("event.unlisten", [](Shell& s, const Call& c) {
    // No name check here: erasing a name that was never recorded changes nothing.
    s.unlisten(c.sender, requireString(c.args, "event"));
    c.resolve(nullptr);
  });
  table.add("event.emit", [](Shell& s, const Call& c) {
    const std::string event = requireString(c.args, "event");
    if (!isValidEventName(event)) throw ArgumentError("invalid event name '" + event + "'");
    // A missing payload is sent as null. Without a target, every window that listens gets the
    // event, the sender included.
    s.emit(event, c.args.value("payload", json()), c.sender);
    c.resolve(nullptr);
  });
  table.add("event.emit_to", [](Shell& s, const Call& c) {
    const std::string target = requireString(c.args, "target");
    const std::string event = requireString(c.args, "event");
    if (!isValidEventName(event)) throw ArgumentError("invalid event name '" + event + "'");
    // A target that is unknown or does not listen simply receives nothing; the call still
    // resolves.
    s.emit(event, c.args.value("payload", json()), c.sender, target);
    c.resolve(nullptr);
  });

  // windows
  auto list = [](Shell& s, const Call& c) { c.resolve(s.platform().windowLabels()); };
  // Both names share one handler and list every window label.
  table.add("window.list", list);
  table.add("webview.list", list);
  table.add("window.current", [](Shell&, const Call& c) { c.resolve(c.sender); });
  table.add("window.title", [](Shell& s, const Call& c) { c.resolve(s.platform().title(targetWindow(s, c))); });
  table.add("window.inner_size", [](Shell& s, const Call& c) { c.resolve(sizeJson(s.platform().innerSize(targetWindow(s, c)))); });
  table.add("window.outer_size", [](Shell& s, const Call& c) { c.resolve(sizeJson(s.platform().outerSize(targetWindow(s, c)))); });
  // The webview's size and position are the window's inner ones.
  table.add("webview.size", [](Shell& s, const Call& c) { c.resolve(sizeJson(s.platform().innerSize(targetWindow(s, c)))); });
  table.add("window.inner_position", [](Shell& s, const Call& c) { c.resolve(positionJson(s.platform().innerPosition(targetWindow(s, c)))); });
  table.add("window.outer_position", [](Shell& s, const Call& c) { c.resolve(positionJson(s.platform().outerPosition(targetWindow(s, c)))); });
  table.add("webview.position", [](Shell& s, const Call& c) { c.resolve(positionJson(s.platform().innerPosition(targetWindow(s, c)))); });
  table.add("window.scale_factor", [](Shell& s, const Call& c) { c.resolve(s.platform().scaleFactor(targetWindow(s, c))); });
  table.add("window.is_visible", [](Shell& s, const Call& c) { c.resolve(s.platform().state(targetWindow(s, c)).visible); });
  table.add("window.is_minimized", [](Shell& s, const Call& c) { c.resolve(s.platform().state(targetWindow(s, c)).minimized); });
  table.add("window.is_maximized", [](Shell& s, const Call& c) { c.resolve(s.platform().state(targetWindow(s, c)).maximized); });
  table.add("window.is_focused", [](Shell& s, const Call& c) { c.resolve(s.platform().state(targetWindow(s, c)).focused); });
  table.add("window.is_always_on_top", [](Shell& s, const Call& c) { c.resolve(s.platform().state(targetWindow(s, c)).alwaysOnTop); });
  table.add("window.available_monitors", [](Shell& s, const Call& c) {
    json list = json::array();
    for (const MonitorInfo& m : s.platform().monitors()) list.push_back(monitorJson(m));
    c.resolve(list);
  });
  table.add("window.current_monitor", [](Shell& s, const Call& c) { c.resolve(monitorJson(s.platform().currentMonitor(targetWindow(s, c)))); });
  table.add("window.primary_monitor", [](Shell& s, const Call& c) { c.resolve(monitorJson(s.platform().primaryMonitor())); });
  table.add("window.theme", [](Shell& s, const Call& c) { c.resolve(s.platform().theme(targetWindow(s, c))); });
  table.add("window.cursor_position", [](Shell& s, const Call& c) { c.resolve(positionJson(s.platform().cursorPosition())); });
  table.add("webview.internal_toggle_devtools", [](Shell& s, const Call& c) {
    s.platform().toggleDevtools(targetWindow(s, c));
    c.resolve(nullptr);
  });
  table.add("window.toggle_maximize", [](Shell& s, const Call& c) { s.platform().toggleMaximize(targetWindow(s, c)); c.resolve(nullptr); });
  table.add("window.show", [](Shell& s, const Call& c) { s.platform().show(targetWindow(s, c)); c.resolve(nullptr); });
  table.add("window.unminimize", [](Shell& s, const Call& c) { s.platform().unminimize(targetWindow(s, c)); c.resolve(nullptr); });
  table.add("window.set_focus", [](Shell& s, const Call& c) { s.platform().setFocus(targetWindow(s, c)); c.resolve(nullptr); });
  table.add("window.set_always_on_top", [](Shell& s, const Call& c) {
    const std::string label = targetWindow(s, c);
    // A missing or null value gets the same refusal as a value of the wrong type.
    auto onTop = optionalBool(c.args, "alwaysOnTop");
    if (!onTop) throw ArgumentError("argument 'alwaysOnTop' must be true or false");
    s.platform().setAlwaysOnTop(label, *onTop);
    c.resolve(nullptr);
  });
  table.add("window.close", [](Shell& s, const Call& c) {
    // The label is resolved before answering, so an unknown window is still refused.
    const std::string label = targetWindow(s, c);
    c.resolve(nullptr);  // answer first: closing may take the asking page with it
    s.platform().close(label);
  });

  table.add("webview.create", [](Shell& s, const Call& c) {
    WindowSettings settings;
    settings.label = requireString(c.args, "label");
    if (!isValidWindowLabel(settings.label)) throw ArgumentError("invalid window label '" + settings.label + "'");
    // Labels are unique: an existing label is refused, not reused.
    if (s.platform().hasWindow(settings.label)) throw ArgumentError("a window labelled '" + settings.label + "' already exists");
    // Without a url, the window opens the entry document, origin + "index.html".
    const std::string url = optionalString(c.args, "url").value_or("index.html");
    auto resolved = resolvePageUrl(url, s.context().appOrigin);
    if (!resolved) throw ArgumentError("only pages of the application can be opened, not '" + url + "'");
    settings.url = *resolved;
    settings.title = optionalString(c.args, "title").value_or(std::string(kMainWindowTitle));
    // Every number is checked against its range here, before the platform turns it into pixels.
    settings.width = optionalNumberIn(c.args, "width", 1, kMaxWindowExtent).value_or(800);
    settings.height = optionalNumberIn(c.args, "height", 1, kMaxWindowExtent).value_or(600);
    settings.x = optionalNumberIn(c.args, "x", -kMaxWindowCoordinate, kMaxWindowCoordinate);
    settings.y = optionalNumberIn(c.args, "y", -kMaxWindowCoordinate, kMaxWindowCoordinate);
    // A position needs both coordinates; one alone is refused.
    if (settings.x.has_value() != settings.y.has_value()) throw ArgumentError("give both x and y, or neither");
    settings.minWidth = optionalNumberIn(c.args, "minWidth", 1, kMaxWindowExtent);
    settings.minHeight = optionalNumberIn(c.args, "minHeight", 1, kMaxWindowExtent);
    // Without an explicit choice, a window is centred only when no position was given.
    settings.center = optionalBool(c.args, "center").value_or(!settings.x.has_value());
    settings.resizable = optionalBool(c.args, "resizable").value_or(true);
    settings.alwaysOnTop = optionalBool(c.args, "alwaysOnTop").value_or(false);
    settings.focus = optionalBool(c.args, "focus").value_or(true);
    settings.visible = optionalBool(c.args, "visible").value_or(true);
    settings.backgroundColour = std::string(kBackgroundColour);
    // The label is answered only after createWindow returns, so a throw there becomes a rejection.
    s.platform().createWindow(settings);
    c.resolve(settings.label);
  });
}

// ---- Context ------------------------------------------------------------------------------------

Context buildContext(std::span<const EmbeddedAsset> assets) {
  // Fills the settings of the main window, 1440 by 900 with a 1100 by 700 minimum, centred.
  Context context;
  context.assets = AssetTable(assets);
  // Checked at start: resolveAsset's last fallback depends on /index.html being there.
  if (!context.assets.find("/index.html")) throw std::runtime_error("the embedded interface has no /index.html");
#ifdef QINGSUN_DEV_SERVER_URL
  // With a development server, pages come from that server's address instead. The embedded set is
  // still needed for the check above.
  context.appOrigin = QINGSUN_DEV_SERVER_URL;
#else
  // The origin ends in "/", which assetRequestPath requires and dispatch's prefix test depends on.
  context.appOrigin = std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/";
#endif
  WindowSettings& main = context.mainWindow;
  main.label = std::string(kMainWindowLabel);
  main.title = std::string(kMainWindowTitle);
  main.url = context.appOrigin + "index.html";
  main.width = 1440;
  main.height = 900;
  main.minWidth = 1100;
  main.minHeight = 700;
  main.center = true;
  main.resizable = true;
  main.focus = true;
  main.visible = true;
  main.backgroundColour = std::string(kBackgroundColour);
  return context;
}

// 1 to 256 characters, only letters, digits and - / : _.
bool isValidEventName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// Same characters as event names, up to 128 of them.
bool isValidWindowLabel(const std::string& label) {
  if (label.empty() || label.size() > 128) return false;
  return std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// An address under the origin is kept as given. Anything else with "://", a leading "//", any ":"
// or a backslash is refused. "" gives origin + "index.html", "#/x" gives origin + "index.html#/x",
// and "/a.html" or "a.html" gives origin + "a.html".
std::optional<std::string> resolvePageUrl(const std::string& url, const std::string& appOrigin) {
  if (url.rfind(appOrigin, 0) == 0) return url;
  if (url.find("://") != std::string::npos || url.rfind("//", 0) == 0 || url.find(':') != std::string::npos ||
      url.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  if (url.empty()) return appOrigin + "index.html";
  if (url.front() == '#') return appOrigin + "index.html" + url;
  return appOrigin + (url.front() == '/' ? url.substr(1) : url);
}

// Reads a text/uri-list one line at a time. Blank lines, "#" comments and non-file URIs are
// skipped, the query and fragment are cut off, and the rest is percent-decoded into an absolute
// local path.
std::vector<std::string> localPathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  // "<=" also processes a last line that has no newline. After the final line, start passes the
  // size and the loop stops.
  while (start <= uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // "file://host/path", "file:///path" or "file:/path"; the scheme in any case.
    if (line.size() < 5 || !std::equal(line.begin(), line.begin() + 5, "file:", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      continue;
    }
    std::string_view rest = line.substr(5);
    if (rest.rfind("//", 0) == 0) {
      rest.remove_prefix(2);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost") continue;
      rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') continue;
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = percentDecode(rest);
    // A "%00" escape would put a NUL inside the path, so such a line is skipped.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

// ---- Shell --------------------------------------------------------------------------------------

Shell::Shell(Platform& platform, Context context, CommandTable commands)
    : platform_(platform), context_(std::move(context)), commands_(std::move(commands)), assets_(context_.assets) {}

// The checks run from the cheapest up: the origin prefix, the size before any parsing, the JSON
// shape, refusal, then the table lookup. Each failure answers once and returns.
void Shell::dispatch(const std::string& sender, const std::string& pageUrl, std::string_view message,
                     std::function<void(std::string)> reply) {
  // Pages from anywhere else never get to the host, whatever window they were loaded in.
  if (pageUrl.rfind(context_.appOrigin, 0) != 0) {
    return reply(answer(false, "the bridge serves only the application's own pages"));
  }
  // The limit is printed in whole MiB, rounded down by the shift of 20.
  if (message.size() > kMaxBridgeMessageBytes) {
    return reply(answer(false, "the bridge message is larger than " + std::to_string(kMaxBridgeMessageBytes >> 20) +
                                   " MiB and was not read"));
  }
  // Parsing with exceptions off yields a discarded value for bad JSON, which the next test answers
  // as malformed.
  json request = json::parse(message, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("command") || !request["command"].is_string()) {
    return reply(answer(false, "malformed bridge message"));
  }
  const std::string command = request["command"].get<std::string>();
  // A refused command gets its refusal whether or not it is registered.
  if (auto refused = refusal(sender, command)) return reply(answer(false, *refused));
  const CommandHandler* handler = commands_.find(command);
  if (!handler) return reply(answer(false, "unknown command " + command));

  // Exactly one answer per call, whichever path produces it.
  auto answered = std::make_shared<bool>(false);
  Call call;
  call.sender = sender;
  // The args value is moved out of the request, so a long text is not copied.
  if (auto args = request.find("args"); args != request.end()) call.args = std::move(*args);  // no copy of a large text
  // Missing args and an explicit null both become {}.
  if (call.args.is_null()) call.args = json::object();
  // Arrays, numbers and texts as args are refused before the handler runs.
  if (!call.args.is_object()) return reply(answer(false, "the arguments of " + command + " must be an object"));
  // Copies of reply and the flag let handlers such as dialog.save answer after dispatch returns.
  call.resolve = [reply, answered](json value) {
    if (*answered) return;
    *answered = true;
    reply(answer(true, value));
  };
  call.reject = [reply, answered](std::string error) {
    if (*answered) return;
    *answered = true;
    reply(answer(false, error));
  };
  // A handler that throws after answering has its rejection dropped by the flag. An ArgumentError
  // reaches the page as its own text.
  try {
    (*handler)(*this, call);
  } catch (const std::exception& e) {
    call.reject(e.what());
  } catch (...) {
    call.reject("unknown error");
  }
}

// The script first checks that the bridge exists, so a page without it ignores the call. Non-UTF-8
// text in the payload is replaced, never thrown.
void Shell::emit(const std::string& event, const json& payload, const std::string& source,
                 const std::optional<std::string>& target) {
  json message = {{"event", event}, {"payload", payload}, {"source", source}};
  const std::string script = "window.__QINGSUN_BRIDGE__&&window.__QINGSUN_BRIDGE__.__deliver(" +
                             message.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  for (const std::string& label : platform_.windowLabels()) {
    // With a target, only that label is considered, and it still has to listen.
    if (target && label != *target) continue;
    if (listens(label, event)) platform_.runScript(label, script);
  }
}

// One entry per event and window, however many handlers the page holds. The page's bridge sends
// event.unlisten only when its last handler for the event goes.
void Shell::listen(const std::string& label, const std::string& event) { listeners_[label].insert(event); }

// An unknown label or event is ignored.
void Shell::unlisten(const std::string& label, const std::string& event) {
  auto it = listeners_.find(label);
  if (it != listeners_.end()) it->second.erase(event);
}

bool Shell::listens(const std::string& label, const std::string& event) const {
  auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.count(event) != 0;
}

AssetResponse Shell::serveAsset(const std::string& path) { return assets_.serve(path); }

void Shell::handleMessage(const std::string& label, const std::string& pageUrl, std::string_view message,
                          std::function<void(std::string)> reply) {
  // Forwards straight to dispatch, with the window label as the sender.
  dispatch(label, pageUrl, message, std::move(reply));
}

void Shell::windowResized(const std::string& label, Size size) {
  // A repeated size is not re-emitted. The resized event goes only to the window itself, and only
  // if it listens.
  auto& last = lastSize_[label];
  if (last.width == size.width && last.height == size.height) return;
  last = size;
  emit(kResizedEvent, sizeJson(size), label, label);
}

void Shell::windowMoved(const std::string& label, Position position) {
  auto& last = lastPosition_[label];
  if (last.x == position.x && last.y == position.y) return;
  last = position;
  emit(kMovedEvent, positionJson(position), label, label);
}

// A new page starts with an empty bridge that must listen again, so the window's old listener set
// is dropped.
void Shell::pageLoadStarted(const std::string& label) { listeners_.erase(label); }

void Shell::filesDropped(const std::string& label, const std::string& uriList, Position position) {
  std::vector<std::string> paths = localPathsFromUriList(uriList);
  // A drop with no local file paths emits nothing.
  if (paths.empty()) return;
  emit(kDragDropEvent, {{"paths", std::move(paths)}, {"position", positionJson(position)}}, label, label);
}

void Shell::windowClosed(const std::string& label) {
  // All per-window state goes, so a new window under the same label starts with no listeners and
  // reports its first size and position.
  listeners_.erase(label);
  lastSize_.erase(label);
  lastPosition_.erase(label);
}

}  // namespace qingsun
