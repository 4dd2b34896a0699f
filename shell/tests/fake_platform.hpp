/*
 * Stands in for the platform in tests of the portable code. Each window is a record in `windows`
 * keyed by its label, and every per-window call finds it through `get`, which throws PlatformError
 * for an unknown label. The public fields let a test choose answers and failures in advance:
 * dialogAnswer, failInit, failInstall, screens and cursor. Afterwards the test reads back what
 * happened, such as scripts, installed, relaunches and lastDialog. Tasks posted from other threads
 * are queued under postedMutex and run only when the test calls runPosted on its own thread.
 */
#pragma once
// An in-memory platform for the portable parts: windows are records, scripts are collected.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.hpp"

namespace qingsun::testing {

class FakePlatform : public Platform {
 public:
  // Per-window record: the settings it was created with, state changed by the show, hide, focus
  // and similar calls, every script passed to runScript in order, and the devtools toggle.
  struct Win {
    WindowSettings settings;
    WindowState state;
    std::vector<std::string> scripts;
    bool devtools = false;
  };

  // Config and host are stored before the failInit check, so a test can still inspect them after
  // init throws.
  void init(const PlatformConfig& config, PlatformHost& host) override {
    config_ = config;
    host_ = &host;
    if (failInit) throw PlatformError(*failInit);
  }
  int run() override {
    ran = true;
    return 0;
  }
  // A second window with the same label throws, and the first keeps its settings and state; a new
  // label starts with default state.
  void createWindow(const WindowSettings& s) override {
    if (windows.count(s.label)) throw PlatformError("exists");
    windows[s.label].settings = s;
  }
  // Labels come out in std::map order, sorted by label, not in creation order.
  std::vector<std::string> windowLabels() const override {
    std::vector<std::string> out;
    for (const auto& [l, _] : windows) out.push_back(l);
    return out;
  }
  bool hasWindow(const std::string& l) const override { return windows.count(l) != 0; }
  void show(const std::string& l) override { get(l).state.visible = true; }
  void hide(const std::string& l) override { get(l).state.visible = false; }
  void unminimize(const std::string& l) override { get(l).state.minimized = false; }
  void setFocus(const std::string& l) override { get(l).state.focused = true; }
  void setAlwaysOnTop(const std::string& l, bool on) override { get(l).state.alwaysOnTop = on; }
  void toggleMaximize(const std::string& l) override { get(l).state.maximized = !get(l).state.maximized; }
  // The lookup throws for an unknown label; erase alone would let closing a missing window pass
  // without notice.
  void close(const std::string& l) override {
    get(l);
    windows.erase(l);
  }
  std::string title(const std::string& l) const override { return get(l).settings.title; }
  // Inner and outer sizes are both the created width and height; both positions are the created x
  // and y, each 0 when unset.
  Size innerSize(const std::string& l) const override { return {get(l).settings.width, get(l).settings.height}; }
  Size outerSize(const std::string& l) const override { return innerSize(l); }
  Position innerPosition(const std::string& l) const override { return outerPosition(l); }
  Position outerPosition(const std::string& l) const override {
    return {get(l).settings.x.value_or(0), get(l).settings.y.value_or(0)};
  }
  double scaleFactor(const std::string&) const override { return 1; }
  WindowState state(const std::string& l) const override { return get(l).state; }
  std::vector<MonitorInfo> monitors() const override { return screens; }
  // currentMonitor answers the first screen and primaryMonitor the last, so with the two default
  // screens a test can tell the answers apart; both answer nothing when screens is empty.
  std::optional<MonitorInfo> currentMonitor(const std::string& l) const override {
    get(l);
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  std::optional<MonitorInfo> primaryMonitor() const override {
    if (screens.empty()) return std::nullopt;
    return screens.back();
  }
  std::string theme(const std::string& l) const override {
    get(l);
    return "dark";
  }
  Position cursorPosition() const override { return cursor; }
  void toggleDevtools(const std::string& l) override { get(l).devtools = !get(l).devtools; }
  void runScript(const std::string& l, const std::string& script) override { get(l).scripts.push_back(script); }
  // Never calls its callback, so code waiting on a page load gets no answer here.
  void runWhenLoaded(const std::string&, const std::string&, std::function<void(bool, std::string)>) override {}
  // Records the parent and options, then calls `done` at once, on the caller's thread, with
  // dialogAnswer, which is empty unless the test sets it.
  void showSaveDialog(const std::string& parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) override {
    lastDialog = std::make_pair(parent, options);
    done(dialogAnswer);
  }
  // Counts the call first, then runs the onRelaunch hook if one is set.
  void relaunch() override {
    ++relaunches;
    if (onRelaunch) onRelaunch();
  }
  // Tasks from other threads wait here until the test runs them (runPosted) on its own thread.
  void postToMain(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.push_back(std::move(task));
    postedSignal.notify_all();
  }
  // Runs posted tasks until `done` holds or `timeout` passes; answers `done()`.
  bool runPosted(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::vector<std::function<void()>> batch;
      {
        std::unique_lock<std::mutex> lock(postedMutex);
        // wait_until with a predicate returns false only when the deadline passes with the queue
        // still empty; done() is then asked one last time for the answer.
        if (!postedSignal.wait_until(lock, until, [&] { return !posted.empty(); })) return done();
        // Taking the whole queue and running it after the lock is released lets a task post
        // further tasks without deadlock; those run in the next round.
        batch.swap(posted);
      }
      for (auto& task : batch) task();
    }
    return true;
  }
  // failInstall throws before the package is recorded, so `installed` lists only installs that
  // succeeded, and each of those asks for a relaunch.
  AfterInstall installUpdate(const std::string& package) override {
    if (failInstall) throw PlatformError(*failInstall);
    installed.push_back(package);
    return AfterInstall::Relaunch;
  }
  std::string platformName() const override { return "fake"; }
  std::string platformVersion() const override { return "1.0"; }

  std::map<std::string, Win> windows;
  // Two screens that differ in every field; the second has an empty name.
  std::vector<MonitorInfo> screens{{"left", {0, 0}, {1920, 1080}, 1}, {"", {1920, 0}, {2560, 1440}, 2}};
  Position cursor{300, 200};
  std::optional<std::string> dialogAnswer;
  std::optional<std::pair<std::string, SaveDialogOptions>> lastDialog;
  std::optional<std::string> failInit;
  int relaunches = 0;
  std::function<void()> onRelaunch;
  std::optional<std::string> failInstall;
  std::vector<std::string> installed;
  std::mutex postedMutex;
  std::condition_variable postedSignal;
  std::vector<std::function<void()>> posted;
  bool ran = false;
  PlatformConfig config_;
  PlatformHost* host_ = nullptr;

 private:
  Win& get(const std::string& l) {
    auto it = windows.find(l);
    if (it == windows.end()) throw PlatformError("no window labelled '" + l + "'");
    return it->second;
  }
  // The const overload forwards to the non-const lookup, which only reads the map, so both give
  // the same unknown-label error.
  const Win& get(const std::string& l) const { return const_cast<FakePlatform*>(this)->get(l); }
};

}  // namespace qingsun::testing
