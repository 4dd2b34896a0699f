#include <gtest/gtest.h>

#include "permissions.hpp"

namespace {

TEST(Permissions, DecidedByWindowLabel) {
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  };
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
      // not granted: other dialogs, window changes beyond the listed ones
      {"main", "dialog.open", false},
      {"main", "dialog.message", false},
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
  for (const Case& c : cases) {
    EXPECT_EQ(qingsun::isAllowed(c.label, c.command), c.allowed) << c.label << " / " << c.command;
    EXPECT_EQ(qingsun::refusal(c.label, c.command).has_value(), !c.allowed) << c.label << " / " << c.command;
  }
}

TEST(Permissions, RefusalNamesTheCommandAndTheWindow) {
  const auto refused = qingsun::refusal("popup", "app.version");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("app.version"), std::string::npos);
  EXPECT_NE(refused->find("popup"), std::string::npos);
  const auto unknown = qingsun::refusal("main", "dialog.open");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->find("dialog.open"), std::string::npos);
}

}  // namespace
