/*
 * Drives the bridge end to end: a Shell over a FakePlatform receives JSON command messages tagged
 * with the sender's window label and page address, and answers each one through a callback. The
 * tests cover the permission table, origin and argument checks, the message size limit, and
 * write_text_file being allowed only for paths the save dialog returned. They also cover the
 * delivery of events and notifications to listening windows, and window creation and steering.
 * Pure helpers have their own tests: postGuarded, URI-list parsing, page URL resolution and the
 * updater commands before any check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "commands.hpp"
#include "fake_platform.hpp"
#include "app_version.hpp"
#include "identity.hpp"
#include "updater.hpp"

namespace {

using nlohmann::json;
using qingsun::testing::FakePlatform;

// The page address given to every call unless a case overrides it; it lies under the application's
// own origin, so it passes the origin check.
const std::string kPage = "qingsun://app/index.html";

// Each test gets a fresh shell and fake platform. The main window is created in the fake first, so
// calls sent from "main" have a window to act on.
class Bridge : public ::testing::Test {
 protected:
  // platform_ is declared before shell_, so it is constructed first and already exists when the
  // shell takes it.
  Bridge() : shell_(platform_, qingsun::buildContext(qingsun::embeddedAssets()), table()) {
    platform_.createWindow(shell_.context().mainWindow);
  }
  // Registers the updater (with the build-time settings), process, dialog, write-file and core
  // command groups into one table.
  static qingsun::CommandTable table() {
    qingsun::CommandTable t;
    qingsun::registerUpdaterCommands(t, qingsun::buildUpdaterSettings());
    qingsun::registerProcessCommands(t);
    qingsun::registerDialogCommands(t);
    qingsun::registerWriteTextFile(t);
    qingsun::registerCoreCommands(t);
    return t;
  }
  // Wraps the arguments as {"command", "args"} JSON and dispatches them. The callback must have
  // run exactly once by the time dispatch returns, so these commands are expected to answer
  // synchronously.
  json call(const std::string& sender, const std::string& command, json args = json::object(),
            const std::string& page = kPage) {
    json reply;
    int answers = 0;
    shell_.dispatch(sender, page, json{{"command", command}, {"args", args}}.dump(), [&](std::string text) {
      ++answers;
      reply = json::parse(text);
    });
    EXPECT_EQ(answers, 1) << command;
    return reply;
  }
  // A reply without "ok" counts as success and gives an empty string; otherwise the reply's error
  // text is returned.
  static std::string error(const json& reply) { return reply.value("ok", true) ? "" : reply["error"].get<std::string>(); }
  void openMini() {
    const json r = call("main", "webview.create",
                        {{"label", "positions-mini"}, {"url", "index.html#/positions-mini"}, {"width", 360}, {"height", 520}});
    ASSERT_TRUE(r["ok"]) << r.dump();
  }
  // Each delivery script holds "__deliver(" followed by JSON and one closing character. The text
  // from 10 characters past the opening, minus that last character, is parsed. The window's
  // scripts are then cleared, so the next call sees only new deliveries.
  std::vector<json> delivered(const std::string& label) {
    std::vector<json> out;
    for (const std::string& script : platform_.windows[label].scripts) {
      const auto open = script.find("__deliver(");
      out.push_back(json::parse(script.substr(open + 10, script.size() - open - 11)));
    }
    platform_.windows[label].scripts.clear();
    return out;
  }

  FakePlatform platform_;
  qingsun::Shell shell_;
};

TEST(Context, MainWindowSettings) {
  const auto context = qingsun::buildContext(qingsun::embeddedAssets());
  const auto& w = context.mainWindow;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "青隼工作台");
  EXPECT_EQ(w.url, "qingsun://app/index.html");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.minWidth, 1100);
  EXPECT_EQ(w.minHeight, 700);
  EXPECT_TRUE(w.center && w.resizable && w.visible && w.focus);
  EXPECT_FALSE(w.alwaysOnTop);
  EXPECT_EQ(w.backgroundColour, "#08090D");
}

TEST_F(Bridge, ApplicationInformation) {
  EXPECT_EQ(call("main", "app.version")["value"], std::string(qingsun::appVersion()));
  EXPECT_EQ(call("main", "app.identifier")["value"], "com.qingsun.vuruzavav");
  EXPECT_EQ(call("main", "app.platform_version")["value"], "1.0");
  EXPECT_EQ(call("main", "app.supports_multiple_windows")["value"], true);
  EXPECT_TRUE(call("main", "app.bundle_type")["ok"]);
}

// Three separate gates are tested: a window with no permission entry, a command the table does not
// grant, and a page outside the application's origin. The pop-out window is still granted
// app.version.
TEST_F(Bridge, RefusesWhatThePermissionTableDoesNotGrant) {
  openMini();
  ASSERT_TRUE(call("main", "webview.create", {{"label", "popup"}, {"url", "index.html"}})["ok"]);
  struct Case {
    std::string sender, command, page, expected;
  };
  const Case cases[] = {
      {"popup", "app.version", kPage, "has no permissions"},
      {"main", "dialog.open", kPage, "not allowed"},
      {"main", "app.name", kPage, "not allowed"},
      {"main", "app.platform", kPage, "not allowed"},
      {"positions-mini", "fs.read_file", kPage, "not allowed"},
      {"main", "app.version", "http://127.0.0.1:8000/evil.html", "only the application's own pages"},
      {"main", "app.version", "qingsun://other/index.html", "only the application's own pages"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error(call(c.sender, c.command, json::object(), c.page)).find(c.expected), std::string::npos)
        << c.sender << " " << c.command;
  }
  EXPECT_TRUE(call("positions-mini", "app.version")["ok"]);
}

// Empty text, invalid JSON, a non-object, a missing or non-string command, and array arguments
// must each produce an ok:false reply, not an exception. A wrongly typed argument is named in the
// error text.
TEST_F(Bridge, MalformedMessagesAreAnsweredNotThrown) {
  for (const std::string message : {"", "not json", "[]", R"({"args":{}})", R"({"command":5})",
                                    R"({"command":"app.version","args":[1]})"}) {
    std::string reply;
    shell_.dispatch("main", kPage, message, [&](std::string t) { reply = t; });
    EXPECT_FALSE(json::parse(reply)["ok"]) << message;
  }
  EXPECT_NE(error(call("main", "write_text_file", {{"path", 5}})).find("'path'"), std::string::npos);
}

// The arguments are raw JSON text, so values such as 1e400 reach the parser unchanged. That one
// fails parsing of the whole message before any range check runs.
TEST_F(Bridge, RefusesWindowGeometryAndTimeOutsOutOfRange) {
  struct Case {
    std::string command, args;  // raw JSON text, as a hostile page could write it
    const char* why;
  };
  const Case cases[] = {
      {"webview.create", R"({"label":"w","width":1e12})", "argument 'width' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","width":1e300})", "argument 'width' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","width":1e400})", "malformed bridge message"},  // beyond any double
      {"webview.create", R"({"label":"w","width":16385})", "argument 'width' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","width":0.5})", "argument 'width' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","height":-1})", "argument 'height' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","x":1e12,"y":0})", "argument 'x' must be a number from -32767 to 32767"},
      {"webview.create", R"({"label":"w","x":0,"y":-1e300})", "argument 'y' must be a number from -32767 to 32767"},
      {"webview.create", R"({"label":"w","x":32768,"y":0})", "argument 'x' must be a number from -32767 to 32767"},
      {"webview.create", R"({"label":"w","minWidth":1e300})", "argument 'minWidth' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","minHeight":-5})", "argument 'minHeight' must be a number from 1 to 16384"},
      {"webview.create", R"({"label":"w","width":"wide"})", "argument 'width' must be a number"},
      {"updater.check", R"({"timeout":1e300})", "argument 'timeout' must be a number from 1000 to 120000"},
      {"updater.check", R"({"timeout":-20000})", "argument 'timeout' must be a number from 1000 to 120000"},
      {"updater.check", R"({"timeout":0})", "argument 'timeout' must be a number from 1000 to 120000"},
      {"updater.check", R"({"timeout":120001})", "argument 'timeout' must be a number from 1000 to 120000"},
  };
  for (const Case& c : cases) {
    std::string reply;
    shell_.dispatch("main", kPage, R"({"command":")" + c.command + R"(","args":)" + c.args + "}",
                    [&](std::string text) { reply = text; });
    EXPECT_EQ(error(json::parse(reply)), c.why) << c.command << " " << c.args;
  }
  // None of the refused requests may have left a window behind.
  EXPECT_EQ(platform_.windowLabels(), std::vector<std::string>{"main"});

  // The edges themselves are in range.
  const json edges = call("main", "webview.create",
                          {{"label", "edges"}, {"width", 16384}, {"height", 1}, {"x", -32767}, {"y", 32767},
                           {"minWidth", 1}, {"minHeight", 16384}});
  ASSERT_TRUE(edges["ok"]) << edges.dump();
  const auto& s = platform_.windows["edges"].settings;
  EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(16384.0, 1.0));
  EXPECT_EQ(std::make_pair(*s.x, *s.y), std::make_pair(-32767.0, 32767.0));
}

// A message of exactly kMaxBridgeMessageBytes is still answered. One byte more, or 64 MiB, is
// refused with the size error instead of being parsed.
TEST_F(Bridge, RefusesOversizeMessagesUnread) {
  // {"command":"app.version","args":{"pad":"xxx…"}} of exactly `size` bytes.
  const auto message = [](std::size_t size) {
    const std::string head = R"({"command":"app.version","args":{"pad":")", tail = R"("}})";
    // The padding fills the space between head and tail, so the message has exactly `size` bytes;
    // this needs size to be at least head plus tail.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    std::size_t size;
    bool answered;
  };
  for (const Case& c : {Case{qingsun::kMaxBridgeMessageBytes, true}, Case{qingsun::kMaxBridgeMessageBytes + 1, false},
                        Case{std::size_t(64) << 20, false}}) {
    std::string reply;
    shell_.dispatch("main", kPage, message(c.size), [&](std::string text) { reply = text; });
    const json r = json::parse(reply);
    if (c.answered) {
      EXPECT_EQ(r["value"], std::string(qingsun::appVersion())) << c.size;
    } else {
      EXPECT_EQ(error(r), "the bridge message is larger than 16 MiB and was not read") << c.size;
    }
  }
}

// For a path the dialog never returned, oversized, numeric and null content all get the same
// EACCES text, so the path is checked before the content. Once the path has been chosen, numeric
// content is refused as not being text.
TEST_F(Bridge, WriteTextFileChecksThePathBeforeTheContent) {
  char dir[] = "/tmp/qingsun-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string refused = std::string(dir) + "/not-chosen.md";
  const std::string denied = "写入 " + refused + " 失败：" + std::strerror(EACCES);
  struct Case {
    const char* name;
    json content;
  };
  const Case cases[] = {
      {"a large text", std::string(std::size_t(15) << 20, 'x')},
      {"no text at all", 5},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(call("main", "write_text_file", {{"path", refused}, {"content", c.content}})), denied) << c.name;
  }
  // A refused write must not create the file.
  EXPECT_FALSE(std::filesystem::exists(refused));

  // For a chosen path the content must be a text.
  platform_.dialogAnswer = std::string(dir) + "/chosen.md";
  ASSERT_TRUE(call("main", "dialog.save")["ok"]);
  EXPECT_EQ(error(call("main", "write_text_file", {{"path", *platform_.dialogAnswer}, {"content", 5}})),
            "argument 'content' must be a text");
  std::filesystem::remove_all(dir);
}

// postGuarded queues each task on the platform. A std exception is reported with its what() text
// and any other thrown value as "unknown error". With no reporter, or with a reporter that throws
// too, the failure is swallowed. So five tasks yield one run and two reports.
TEST(PostedTasks, AFailureEndsAtTheEventLoopsBoundaryAsTheFailureOfItsCall) {
  FakePlatform platform;
  std::vector<std::string> failures;
  int ran = 0;
  qingsun::postGuarded(platform, [&] { ++ran; }, [&](std::string f) { failures.push_back(f); });
  qingsun::postGuarded(platform, [] { throw std::runtime_error("the window went away"); },
                       [&](std::string f) { failures.push_back(f); });
  qingsun::postGuarded(platform, [] { throw 42; }, [&](std::string f) { failures.push_back(f); });
  // Nobody to tell, or the teller failing too: the loop still goes on.
  qingsun::postGuarded(platform, [] { throw std::runtime_error("unheard"); }, {});
  qingsun::postGuarded(platform, [] { throw std::runtime_error("x"); }, [](std::string) { throw 1; });
  // runPosted keeps running queued tasks until the queue is empty.
  EXPECT_NO_THROW(platform.runPosted([&] { return platform.posted.empty(); }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(failures, (std::vector<std::string>{"the window went away", "unknown error"}));
}

// A cancelled dialog answers null and adds no path, so the later write is refused. After the
// dialog returns a path, only that exact path is writable, not a sibling in the same folder.
TEST_F(Bridge, SaveDialogThenWriteOnlyTheChosenPath) {
  char dir[] = "/tmp/qingsun-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string chosen = std::string(dir) + "/digest.md";

  platform_.dialogAnswer = std::nullopt;  // cancelled
  EXPECT_TRUE(call("main", "dialog.save")["value"].is_null());
  EXPECT_FALSE(call("main", "write_text_file", {{"path", chosen}, {"content", "x"}})["ok"]);

  platform_.dialogAnswer = chosen;
  const json answer = call("main", "dialog.save",
                           {{"title", "导出晨报"},
                            {"defaultPath", "晨报.md"},
                            {"filters", json::array({{{"name", "Markdown"}, {"extensions", {"md"}}}})}});
  EXPECT_EQ(answer["value"], chosen);
  ASSERT_TRUE(platform_.lastDialog);
  EXPECT_EQ(platform_.lastDialog->first, "main");
  EXPECT_EQ(platform_.lastDialog->second.defaultPath, "晨报.md");
  ASSERT_EQ(platform_.lastDialog->second.filters.size(), 1u);
  EXPECT_EQ(platform_.lastDialog->second.filters[0].extensions, std::vector<std::string>{"md"});

  // Success is an ok reply with a null value, matching writeTextFile answering nothing.
  const json written = call("main", "write_text_file", {{"path", chosen}, {"content", "# 晨报\r\n"}});
  EXPECT_TRUE(written["ok"]) << written.dump();
  EXPECT_TRUE(written["value"].is_null());
  const std::string other = std::string(dir) + "/other.md";
  EXPECT_EQ(error(call("main", "write_text_file", {{"path", other}, {"content", "x"}})),
            "写入 " + other + " 失败：" + std::strerror(EACCES));
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// The pop-out emits and only main listens, so only main receives the event, with source set to the
// emitter's label. emit_to reaches only the named window. After main unlistens and the pop-out's
// page reloads, which clears its listeners, the same emit reaches nobody.
TEST_F(Bridge, EventsReachListeningWindowsOnly) {
  openMini();
  ASSERT_TRUE(call("main", "event.listen", {{"event", "lp:focus-symbol"}})["ok"]);

  ASSERT_TRUE(call("positions-mini", "event.emit", {{"event", "lp:focus-symbol"}, {"payload", {{"symbol", "rb2605"}}}})["ok"]);
  auto main = delivered("main");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0]["event"], "lp:focus-symbol");
  EXPECT_EQ(main[0]["payload"]["symbol"], "rb2605");
  EXPECT_EQ(main[0]["source"], "positions-mini");
  EXPECT_TRUE(delivered("positions-mini").empty());

  // emit_to: only the target, and only when it listens
  ASSERT_TRUE(call("positions-mini", "event.listen", {{"event", "lp:focus-symbol"}})["ok"]);
  ASSERT_TRUE(call("main", "event.emit_to", {{"target", "positions-mini"}, {"event", "lp:focus-symbol"}, {"payload", 1}})["ok"]);
  EXPECT_TRUE(delivered("main").empty());
  EXPECT_EQ(delivered("positions-mini").size(), 1u);

  // unlisten, and a reloaded page forgets its listeners
  ASSERT_TRUE(call("main", "event.unlisten", {{"event", "lp:focus-symbol"}})["ok"]);
  shell_.pageLoadStarted("positions-mini");
  ASSERT_TRUE(call("main", "event.emit", {{"event", "lp:focus-symbol"}})["ok"]);
  EXPECT_TRUE(delivered("main").empty());
  EXPECT_TRUE(delivered("positions-mini").empty());

  // Empty names, names with spaces, names with quote and script characters, and non-ASCII names
  // are refused for both emit and listen.
  for (const char* bad : {"", "a b", "x\");alert(1);(\"", "名字"}) {
    EXPECT_FALSE(call("main", "event.emit", {{"event", bad}})["ok"]) << bad;
    EXPECT_FALSE(call("main", "event.listen", {{"event", bad}})["ok"]) << bad;
  }
}

// Resize and move notifications go only to the window they describe, even though main listens for
// resizes. A second resize to the same size produces no event, so two deliveries are expected.
TEST_F(Bridge, GeometryNotificationsGoToTheWindowItself) {
  openMini();
  ASSERT_TRUE(call("positions-mini", "event.listen", {{"event", qingsun::kResizedEvent}})["ok"]);
  ASSERT_TRUE(call("positions-mini", "event.listen", {{"event", qingsun::kMovedEvent}})["ok"]);
  ASSERT_TRUE(call("main", "event.listen", {{"event", qingsun::kResizedEvent}})["ok"]);
  shell_.windowResized("positions-mini", {400, 600});
  shell_.windowResized("positions-mini", {400, 600});  // unchanged: no second event
  shell_.windowMoved("positions-mini", {10, 20});
  const auto mini = delivered("positions-mini");
  ASSERT_EQ(mini.size(), 2u);
  EXPECT_EQ(mini[0]["event"], qingsun::kResizedEvent);
  EXPECT_EQ(mini[0]["payload"], (json{{"width", 400}, {"height", 600}}));
  EXPECT_EQ(mini[1]["payload"], (json{{"x", 10}, {"y", 20}}));
  EXPECT_TRUE(delivered("main").empty());
}

// The fake platform reports two screens, and its primary is the second one. A monitor query for an
// unknown label fails. Once the screen list is cleared, the list becomes an empty array and the
// primary monitor becomes null.
TEST_F(Bridge, ScreensThemeCursorAndDeveloperTools) {
  openMini();
  const json left = {{"name", "left"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}, {"scaleFactor", 1}};
  const json right = {{"name", nullptr}, {"position", {{"x", 1920}, {"y", 0}}}, {"size", {{"width", 2560}, {"height", 1440}}}, {"scaleFactor", 2}};
  EXPECT_EQ(call("main", "window.available_monitors")["value"], json::array({left, right}));
  EXPECT_EQ(call("positions-mini", "window.current_monitor", {{"label", "main"}})["value"], left);
  EXPECT_EQ(call("main", "window.primary_monitor")["value"], right);
  EXPECT_EQ(call("main", "window.theme")["value"], "dark");
  EXPECT_EQ(call("main", "window.cursor_position")["value"], (json{{"x", 300}, {"y", 200}}));
  ASSERT_TRUE(call("main", "webview.internal_toggle_devtools", {{"label", "positions-mini"}})["ok"]);
  EXPECT_TRUE(platform_.windows["positions-mini"].devtools);
  EXPECT_FALSE(platform_.windows["main"].devtools);
  EXPECT_FALSE(call("main", "window.current_monitor", {{"label", "nowhere"}})["ok"]);

  platform_.screens.clear();
  EXPECT_EQ(call("main", "window.available_monitors")["value"], json::array());
  EXPECT_TRUE(call("main", "window.primary_monitor")["value"].is_null());
}

// The dropped URI list is turned into percent-decoded local paths plus the drop position, and is
// delivered only to the window the files were dropped on. A drop with no local file produces no
// event.
TEST_F(Bridge, DroppedFilesGoToTheWindowTheyWereDroppedOn) {
  openMini();
  ASSERT_TRUE(call("main", "event.listen", {{"event", qingsun::kDragDropEvent}})["ok"]);
  ASSERT_TRUE(call("positions-mini", "event.listen", {{"event", qingsun::kDragDropEvent}})["ok"]);
  shell_.filesDropped("main", "file:///home/me/%E6%8C%81%E4%BB%93.csv\r\nfile:///tmp/a%20b.md\r\n", {120, 48});
  const auto main = delivered("main");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0]["event"], "qingsun://drag-drop");
  EXPECT_EQ(main[0]["source"], "main");
  EXPECT_EQ(main[0]["payload"], (json{{"paths", {"/home/me/持仓.csv", "/tmp/a b.md"}}, {"position", {{"x", 120}, {"y", 48}}}}));
  EXPECT_TRUE(delivered("positions-mini").empty());

  // Nothing local in the drag (a web link): no event.
  shell_.filesDropped("main", "https://example.com/x\r\n", {1, 1});
  EXPECT_TRUE(delivered("main").empty());
}

// Lines may end in CRLF or LF; blank lines and "#" comments are skipped, and the scheme is matched
// without regard to case. "localhost" and the single-slash form are accepted. The query and the
// fragment are cut before decoding, so "%23" and "%3F" become part of the name. Other hosts,
// relative paths and an encoded NUL are left out.
TEST(DroppedFiles, LocalPathsFromUriList) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"", {}},
      {"file:///a.txt", {"/a.txt"}},
      {"file:///a.txt\r\nfile:///b/c.md\r\n", {"/a.txt", "/b/c.md"}},
      {"file:///a.txt\nfile:///b.txt", {"/a.txt", "/b.txt"}},
      {"# a comment\r\n\r\nfile:///x", {"/x"}},
      {"FILE:///upper", {"/upper"}},
      {"file://localhost/home/u/f.csv", {"/home/u/f.csv"}},
      {"file:/short/form", {"/short/form"}},
      {"file:///%E4%B8%AD%E6%96%87/%231%3F.txt", {"/中文/#1?.txt"}},
      {"file:///tmp/a?query#frag", {"/tmp/a"}},
      // not a local file: left out
      {"file://otherhost/share/f", {}},
      {"https://example.com/a.txt", {}},
      {"text without a scheme", {}},
      {"file://", {}},
      {"file:relative/path", {}},
      {"file:///bad%00name", {}},
      {"http://x/\r\nfile:///kept", {"/kept"}},
  };
  for (const auto& [list, want] : cases) EXPECT_EQ(qingsun::localPathsFromUriList(list), want) << list;
}

// The relative URL is resolved against the application's origin, and every given setting reaches
// the platform. With an explicit position, center is off.
TEST_F(Bridge, CreatesAndSteersThePopOutWindow) {
  const json created = call("main", "webview.create",
                            {{"label", "positions-mini"},
                             {"url", "index.html#/positions-mini"},
                             {"title", "持仓监控"},
                             {"width", 380},
                             {"height", 560},
                             {"x", 40},
                             {"y", 60},
                             {"minWidth", 320},
                             {"minHeight", 400},
                             {"resizable", true},
                             {"alwaysOnTop", true},
                             {"focus", false}});
  ASSERT_TRUE(created["ok"]) << created.dump();
  const auto& s = platform_.windows["positions-mini"].settings;
  EXPECT_EQ(s.url, "qingsun://app/index.html#/positions-mini");
  EXPECT_EQ(s.title, "持仓监控");
  EXPECT_EQ(s.width, 380);
  EXPECT_EQ(s.x, 40);
  EXPECT_EQ(s.minHeight, 400);
  EXPECT_TRUE(s.alwaysOnTop);
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.center);

  EXPECT_EQ(call("main", "window.list")["value"], (json{"main", "positions-mini"}));
  EXPECT_EQ(call("positions-mini", "window.current")["value"], "positions-mini");
  EXPECT_EQ(call("main", "window.inner_size", {{"label", "positions-mini"}})["value"], (json{{"width", 380}, {"height", 560}}));
  EXPECT_EQ(call("positions-mini", "window.outer_position")["value"], (json{{"x", 40}, {"y", 60}}));
  ASSERT_TRUE(call("positions-mini", "window.set_always_on_top", {{"alwaysOnTop", false}})["ok"]);
  EXPECT_EQ(call("main", "window.is_always_on_top", {{"label", "positions-mini"}})["value"], false);
  // set_always_on_top without its flag argument is refused.
  EXPECT_FALSE(call("main", "window.set_always_on_top", {{"label", "positions-mini"}})["ok"]);

  struct Refused {
    json args;
    const char* why;
  };
  // Refusals: a duplicate label, a label with a space, URLs outside the application (http,
  // protocol-relative, javascript:, file:), and an x given without y.
  const Refused refused[] = {
      {{{"label", "positions-mini"}}, "already exists"},
      {{{"label", "x y"}}, "invalid window label"},
      {{{"label", "ext"}, {"url", "http://127.0.0.1:8000/"}}, "only pages of the application"},
      {{{"label", "ext"}, {"url", "//evil.example/x"}}, "only pages of the application"},
      {{{"label", "ext"}, {"url", "javascript:alert(1)"}}, "only pages of the application"},
      {{{"label", "ext"}, {"url", "file:///etc/passwd"}}, "only pages of the application"},
      {{{"label", "ext"}, {"x", 5}}, "both x and y"},
  };
  for (const Refused& r : refused) {
    EXPECT_NE(error(call("main", "webview.create", r.args)).find(r.why), std::string::npos) << r.args.dump();
  }

  // After a window closes itself it is gone from the platform, and commands naming it fail.
  ASSERT_TRUE(call("positions-mini", "window.close")["ok"]);
  EXPECT_FALSE(platform_.hasWindow("positions-mini"));
  EXPECT_NE(error(call("main", "window.show", {{"label", "positions-mini"}})).find("no window labelled"), std::string::npos);
}

// Relative paths, absolute paths and bare fragments are resolved against the origin, and an empty
// URL gives the entry document. Other origins or schemes, protocol-relative URLs and UNC paths
// resolve to nothing.
TEST(PageUrls, OnlyTheApplicationsOwnPages) {
  const std::string origin = "qingsun://app/";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"index.html#/positions-mini", "qingsun://app/index.html#/positions-mini"},
      {"/index.html#/positions-mini", "qingsun://app/index.html#/positions-mini"},
      {"#/positions-mini", "qingsun://app/index.html#/positions-mini"},
      {"", "qingsun://app/index.html"},
      {"qingsun://app/index.html", "qingsun://app/index.html"},
      {"qingsun://other/index.html", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"//example.com/", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"\\\\server\\share", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(qingsun::resolvePageUrl(url, origin), expected) << url;
}

// Before any update check, each download or install command fails with a message containing
// "first". Relaunch is only counted by the fake platform.
TEST_F(Bridge, UpdaterSeamAndRelaunch) {
  // Nothing was offered yet: there is nothing to download or install.
  for (const char* command : {"updater.download", "updater.install", "updater.download_and_install"}) {
    const json r = call("main", command);
    EXPECT_FALSE(r["ok"]) << command;
    EXPECT_NE(error(r).find("first"), std::string::npos) << error(r);
  }
  call("main", "process.relaunch");
  EXPECT_EQ(platform_.relaunches, 1);
}

}  // namespace
