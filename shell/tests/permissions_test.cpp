/*
 * Checks the window-label permission table. Each case gives a window label, a command and whether
 * isAllowed grants it, and refusal must answer a message exactly when it does not. Only the labels
 * "main" and "positions-mini" are granted anything, matching is exact on both label and command,
 * and refused messages name the command.
 */
#include <gtest/gtest.h>

#include "permissions.hpp"

namespace {

// Labels are matched exactly: "MAIN", a trailing space and the empty label get nothing, like any
// unknown label.
TEST(Permissions, DecidedByWindowLabel) {
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  };
  // Granted rows cover both known windows; refused rows hold near misses such as other dialog, app
  // and process commands, window changes outside the grant, the empty command and a command in
  // different letter case.
  const Case cases[] = {
      {"main", "write_text_file", true},
      {"positions-mini", "write_text_file", true},
      {"main", "app.version", true},
      {"main", "dialog.save", true},
      {"main", "event.emit_to", true},
      {"positions-mini", "event.listen", true},
      {"main", "webview.create", true},
      {"positions-mini", "window.set_always_on_top", true},
      {"positions-mini", "window.close", true},
      {"main", "window.outer_position", true},
      {"main", "updater.download_and_install", true},
      {"main", "updater.check", true},
      {"main", "process.relaunch", true},
      // every operation of the grant, row by row
      {"main", "app.identifier", true},
      {"main", "app.bundle_type", true},
      {"main", "app.platform_version", true},
      {"main", "app.supports_multiple_windows", true},
      {"positions-mini", "event.emit", true},
      {"main", "event.unlisten", true},
      {"main", "window.list", true},
      {"main", "window.title", true},
      {"main", "window.inner_size", true},
      {"main", "window.scale_factor", true},
      {"main", "window.is_minimized", true},
      {"main", "window.toggle_maximize", true},
      {"main", "window.available_monitors", true},
      {"positions-mini", "window.current_monitor", true},
      {"main", "window.primary_monitor", true},
      {"main", "window.theme", true},
      {"main", "window.cursor_position", true},
      {"main", "webview.internal_toggle_devtools", true},
      {"positions-mini", "window.show", true},
      {"positions-mini", "window.unminimize", true},
      {"positions-mini", "window.set_focus", true},
      {"main", "webview.list", true},
      {"main", "webview.position", true},
      {"main", "webview.size", true},
      {"main", "updater.download", true},
      {"main", "updater.install", true},
      // not granted: other dialogs, window changes beyond the listed ones
      {"main", "dialog.open", false},
      {"main", "dialog.message", false},
      {"main", "dialog.ask", false},
      {"main", "dialog.confirm", false},
      // application: neither its name nor the operating system
      {"main", "app.name", false},
      {"main", "app.platform", false},
      // process: restart only
      {"main", "process.exit", false},
      {"main", "window.minimize", false},
      {"main", "window.maximize", false},
      {"main", "window.hide", false},
      {"main", "window.set_fullscreen", false},
      {"main", "window.set_size", false},
      {"main", "window.set_position", false},
      {"main", "window.set_title", false},
      {"main", "window.destroy", false},
      {"main", "fs.read_text_file", false},
      {"main", "shell.open", false},
      {"main", "", false},
      {"main", "Write_Text_File", false},
      // unknown windows may call nothing
      {"popup", "app.version", false},
      {"", "write_text_file", false},
      {"MAIN", "app.version", false},
      {"positions-mini ", "app.version", false},
  };
  // Both calls must agree on every case: a granted command has no refusal, and a refused one
  // always has a message.
  for (const Case& c : cases) {
    EXPECT_EQ(qingsun::isAllowed(c.label, c.command), c.allowed) << c.label << " / " << c.command;
    // has_value() ties refusal to isAllowed, so a caller may rely on either one.
    EXPECT_EQ(qingsun::refusal(c.label, c.command).has_value(), !c.allowed) << c.label << " / " << c.command;
  }
}

TEST(Permissions, RefusalNamesTheCommandAndTheWindow) {
  // An unknown window: the message must name both the command and the window.
  const auto refused = qingsun::refusal("popup", "app.version");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("app.version"), std::string::npos);
  EXPECT_NE(refused->find("popup"), std::string::npos);
  // A known window calling an ungranted command; only the command name is checked in the message.
  const auto unknown = qingsun::refusal("main", "dialog.open");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->find("dialog.open"), std::string::npos);
}

}  // namespace
