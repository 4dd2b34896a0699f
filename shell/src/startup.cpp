#include "startup.hpp"

#include <optional>

#include "bridge_script.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "identity.hpp"

namespace qingsun {

int runApplication(const StartupOptions& options, std::ostream& err) {
  try {
    std::unique_ptr<Platform> platform = options.createPlatform();
    platform->prepareProcess();

    // 1. Facilities, in this order: updater, process control, native dialogs.
    CommandTable commands;
    registerUpdaterCommands(commands, options.updater);
    registerProcessCommands(commands);
    registerDialogCommands(commands);
    // 2. The workbench's own command, and the platform's operations behind the permission table.
    registerWriteTextFile(commands);
    registerCoreCommands(commands);

    // 3. The context, built on its own thread with an 8 MiB stack; nothing else runs meanwhile.
    std::optional<Context> context;
    runOnThreadWithStack(
        kContextStackSize, [&] { context = buildContext(options.assets); }, options.createThread);

    // 4. The platform and the main window.
    PlatformConfig config;
    config.identifier = std::string(kIdentifier);
    config.scheme = std::string(kAssetScheme);
    config.appOrigin = context->appOrigin;
    config.assetOrigin = std::string(kAssetScheme) + "://" + std::string(kAssetHost) + "/";
    config.messageChannel = "qingsun";
    config.bridgeScript = &bridgeScript;
    const WindowSettings mainWindow = context->mainWindow;
    Shell shell(*platform, std::move(*context), std::move(commands));
    platform->init(config, shell);
    platform->createWindow(mainWindow);
    if (options.afterMainWindow) options.afterMainWindow(shell);

    // 5. The event loop, until the last window has closed.
    return platform->run();
  } catch (const std::exception& e) {
    return reportStartupFailure(err, e.what());
  } catch (...) {
    return reportStartupFailure(err, "unknown error");
  }
}

}  // namespace qingsun
