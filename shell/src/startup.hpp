#pragma once
// Start-up in its fixed order: facilities and commands, the context on an 8 MiB thread, the
// platform and the main window, then the event loop until the last window closes.
#include <functional>
#include <memory>
#include <ostream>
#include <span>

#include "assets.hpp"
#include "platform.hpp"
#include "stack_thread.hpp"
#include "updater.hpp"

namespace qingsun {

class Shell;

struct StartupOptions {
  std::function<std::unique_ptr<Platform>()> createPlatform;
  std::span<const EmbeddedAsset> assets;
  ThreadCreateFn createThread = defaultThreadCreate();
  // Where updates come from and the key they must be signed with.
  UpdaterSettings updater = buildUpdaterSettings();
  // Called once the main window exists, before the event loop (test build only).
  std::function<void(Shell&)> afterMainWindow;
};

// Runs the application and answers the process's exit status: the event loop's, or 101 after
// writing "青隼工作台启动失败: …" to `err`.
int runApplication(const StartupOptions& options, std::ostream& err);

}  // namespace qingsun
