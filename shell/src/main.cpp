#include <iostream>

#include "startup.hpp"

#ifdef QINGSUN_TEST_HOOKS
#include <cstdlib>

#include "commands.hpp"
#endif

int main() {
  qingsun::StartupOptions options;
  options.createPlatform = &qingsun::createPlatform;
  options.assets = qingsun::embeddedAssets();
#ifdef QINGSUN_TEST_HOOKS
  // Test build only: QINGSUN_TEST_SCRIPT is the body of an async function run in the main window
  // once its page has loaded; its result is printed as one line "QINGSUN_TEST_RESULT <json>".
  if (const char* script = std::getenv("QINGSUN_TEST_SCRIPT")) {
    std::string body = script;
    options.afterMainWindow = [body](qingsun::Shell& shell) {
      shell.platform().runWhenLoaded("main", body, [](bool ok, std::string result) {
        std::cout << (ok ? "QINGSUN_TEST_RESULT " : "QINGSUN_TEST_ERROR ") << result << std::endl;
      });
    };
  }
  // Test build only: the update tests serve their own manifest and sign with their own key.
  if (const char* endpoint = std::getenv("QINGSUN_TEST_UPDATE_ENDPOINT")) options.updater.endpoint = endpoint;
  if (const char* key = std::getenv("QINGSUN_TEST_UPDATE_PUBKEY")) options.updater.publicKey = key;
#endif
  return qingsun::runApplication(options, std::cerr);
}
