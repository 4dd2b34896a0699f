#pragma once
#include <string>

namespace qingsun {

// The document-start script that defines window.__QINGSUN_BRIDGE__ in a window's top frame.
// `transport` is a JavaScript expression of the platform: a function that posts the message text
// to the host and answers a promise of the reply text.
std::string bridgeScript(const std::string& windowLabel, const std::string& transport);

}  // namespace qingsun
