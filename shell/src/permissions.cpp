/*
 * Holds a fixed allow-list of window labels and command names, and answers for a window and a
 * command whether the call is granted and, if not, why. Both lists are compile-time arrays
 * searched linearly. isAllowed and refusal apply the same two tests, window first, so they always
 * agree on what is granted. Every listed window gets the same single command list; there is no
 * per-window grant.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>

namespace qingsun {

namespace {

// Exact, case-sensitive labels. A window whose label is not here may call no command at all,
// whatever the command list holds.
constexpr std::array<std::string_view, 2> kWindows{"main", "positions-mini"};

// Entries are matched against the incoming command name as whole strings. to_array takes the
// element count from the initializer, so adding or removing a name needs no size change.
constexpr std::array kCommands = std::to_array<std::string_view>({
    // the workbench's own command
    "write_text_file",
    // application (not its name, not the operating system)
    "app.version",
    "app.identifier",
    "app.bundle_type",
    "app.platform_version",
    "app.supports_multiple_windows",
    // native dialogs: the save dialog only
    "dialog.save",
    // events
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    // windows: read-only queries
    "window.list",
    "window.current",
    "window.title",
    "window.inner_size",
    "window.outer_size",
    "window.inner_position",
    "window.outer_position",
    "window.scale_factor",
    "window.is_visible",
    "window.is_minimized",
    "window.is_maximized",
    "window.is_focused",
    "window.is_always_on_top",
    "window.available_monitors",
    "window.current_monitor",
    "window.primary_monitor",
    "window.theme",
    "window.cursor_position",
    // windows: the maximize toggle and the steering operations
    "window.toggle_maximize",
    "window.show",
    "window.unminimize",
    "window.set_focus",
    "window.set_always_on_top",
    "window.close",
    // web views
    "webview.create",
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.internal_toggle_devtools",
    // updater
    "updater.check",
    "updater.download",
    "updater.install",
    "updater.download_and_install",
    // process
    "process.relaunch",
});

// Works for both arrays because their elements are string_view, and comparing string_views
// compares contents, not pointers.
template <typename List>
bool contains(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const std::string_view> grantedCommands() { return kCommands; }
std::span<const std::string_view> grantedWindows() { return kWindows; }

bool isAllowed(std::string_view windowLabel, std::string_view command) {
  return contains(kWindows, windowLabel) && contains(kCommands, command);
}

// Tests the window before the command. For window "other" and command "nope", both fail, but the
// text blames only the window.
std::optional<std::string> refusal(std::string_view windowLabel, std::string_view command) {
  if (!contains(kWindows, windowLabel)) {
    return "command " + std::string(command) + " not allowed: window '" + std::string(windowLabel) +
           "' has no permissions";
  }
  if (!contains(kCommands, command)) {
    return "command " + std::string(command) + " not allowed for window '" + std::string(windowLabel) + "'";
  }
  return std::nullopt;
}

}  // namespace qingsun
