/*
 * These tests drive runApplication with StartupOptions that swap in test doubles: start() supplies
 * a FakePlatform factory, optionally set up per case. It records the window labels at the
 * afterMainWindow hook while still calling any hook the caller set, and it captures the exit
 * status and the error stream. Thread creation is replaced through createThread with functions
 * that either fail or record the stack size they were given. Every failure is expected to end with
 * status 101 and a message that begins with a fixed prefix. The last test runs the built
 * executable through a shell, with no usable display.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "failure.hpp"
#include "fake_platform.hpp"
#include "startup.hpp"

namespace {

using qingsun::testing::FakePlatform;

// Returns EAGAIN without starting a thread, as pthread_create does when it lacks resources.
int failingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// A global, because createThread takes a plain function pointer that cannot capture. It holds the
// stack size read from the attributes before the real pthread_create runs.
size_t seenStackSize = 0;
int recordingCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* arg) {
  pthread_attr_getstacksize(attributes, &seenStackSize);
  return pthread_create(thread, attributes, entry, arg);
}

struct Outcome {
  int status;
  std::string err;
  std::vector<std::string> windows;
};

Outcome start(qingsun::StartupOptions options, std::function<void(FakePlatform&)> setup = {}) {
  Outcome run{};
  FakePlatform* created = nullptr;
  // The factory and the hook capture start's locals by reference, so runApplication may only call
  // them while start is still running.
  options.createPlatform = [&]() {
    auto p = std::make_unique<FakePlatform>();
    if (setup) setup(*p);
    created = p.get();
    return p;
  };
  if (options.assets.empty()) options.assets = qingsun::embeddedAssets();
  auto after = options.afterMainWindow;
  // after is captured by value because options.afterMainWindow is overwritten on this very line. A
  // reference would make the hook call itself.
  options.afterMainWindow = [&, after](qingsun::Shell& shell) {
    // created is set by the platform factory, so this relies on the factory having run before the
    // main window hook.
    run.windows = created->windowLabels();
    if (after) after(shell);
  };
  std::ostringstream err;
  run.status = qingsun::runApplication(options, err);
  run.err = err.str();
  return run;
}

TEST(Startup, OpensTheMainWindowAndRunsTheLoop) {
  qingsun::StartupOptions options;
  options.createThread = &recordingCreate;
  bool sawWindow = false;
  options.afterMainWindow = [&](qingsun::Shell&) { sawWindow = true; };
  seenStackSize = 0;
  const Outcome run = start(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  EXPECT_TRUE(sawWindow);
  EXPECT_EQ(run.windows, std::vector<std::string>{"main"});
  // 8u * 1024u * 1024u is 8 MiB, the stack size the context thread is expected to request.
  EXPECT_EQ(seenStackSize, 8u * 1024u * 1024u);
}

TEST(Startup, FailuresEndWithStatus101AndTheMessage) {
  struct Case {
    const char* name;
    std::function<void(qingsun::StartupOptions&)> options;
    std::function<void(FakePlatform&)> platform;
    const char* detail;
  };
  // A table whose only asset is /assets/x.js with no data and no /index.html entry. Context
  // creation therefore fails on its thread, with a message that names /index.html.
  static const qingsun::EmbeddedAsset kNoEntry[] = {{"/assets/x.js", nullptr, 0, 0}};
  const Case cases[] = {
      {"thread cannot be created", [](auto& o) { o.createThread = &failingCreate; }, {}, "context thread"},
      {"context fails on its thread", [](auto& o) { o.assets = kNoEntry; }, {}, "/index.html"},
      {"no display", {}, [](FakePlatform& p) { p.failInit = "cannot open display (DISPLAY=:99)"; }, "cannot open display"},
  };
  for (const Case& c : cases) {
    qingsun::StartupOptions options;
    if (c.options) c.options(options);
    const Outcome run = start(options, c.platform);
    EXPECT_EQ(run.status, 101) << c.name;
    // rfind(prefix, 0) == 0 checks that the error text starts with the prefix, not merely that it
    // contains it.
    EXPECT_EQ(run.err.rfind("青隼工作台启动失败: ", 0), 0u) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.detail), std::string::npos) << c.name << ": " << run.err;
  }
}

// The real executable, without a usable display.
std::pair<int, std::string> runExecutable(const std::string& environment) {
  char home[] = "/tmp/qingsun-start-XXXXXX";
  if (!mkdtemp(home)) return {-1, "mkdtemp"};
  // WAYLAND_DISPLAY is unset, and HOME and the XDG folders point into the temporary folder. The
  // redirection order 2>&1 >/dev/null sends stderr into the pipe and throws stdout away, so output
  // holds only the error text.
  const std::string command = "env -u WAYLAND_DISPLAY " + environment + " HOME=" + std::string(home) +
                              " XDG_DATA_HOME=" + home + "/data XDG_CACHE_HOME=" + home +
                              "/cache XDG_RUNTIME_DIR=" + home + " '" + QINGSUN_TEST_EXECUTABLE + "' 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 512> buffer{};
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  std::system(("rm -rf '" + std::string(home) + "'").c_str());
  // A process ended by a signal, or not ended normally, reads as -1, which can never match the
  // expected 101.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Startup, RealExecutableWithoutDisplay) {
  // Both a missing DISPLAY and a DISPLAY naming a display the test expects to be unreachable must
  // end in the same startup failure.
  for (const std::string environment : {"-u DISPLAY", "DISPLAY=:987"}) {
    const auto [status, err] = runExecutable(environment);
    EXPECT_EQ(status, 101) << environment << ": " << err;
    EXPECT_EQ(err.rfind("青隼工作台启动失败: ", 0), 0u) << environment << ": " << err;
  }
}

}  // namespace
