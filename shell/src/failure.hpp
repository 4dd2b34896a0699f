#pragma once
// The start-up failure: one line on the standard error stream and exit status 101.
#include <ostream>
#include <string_view>

namespace qingsun {

inline constexpr std::string_view kStartupFailurePrefix = "青隼工作台启动失败";
inline constexpr int kStartupFailureStatus = 101;

// Writes "青隼工作台启动失败: {description}" and answers the exit status to end with.
int reportStartupFailure(std::ostream& err, std::string_view description);

}  // namespace qingsun
