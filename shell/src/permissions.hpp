#pragma once
// Which commands a page may call, decided by the label of the window the message came from.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qingsun {

// The grant shared by the main window and the pop-out position monitor.
std::span<const std::string_view> grantedCommands();
// Labels that carry the grant; any other window may call nothing.
std::span<const std::string_view> grantedWindows();

bool isAllowed(std::string_view windowLabel, std::string_view command);

// The refusal text for a command that is not allowed, or nothing when it is allowed.
std::optional<std::string> refusal(std::string_view windowLabel, std::string_view command);

}  // namespace qingsun
