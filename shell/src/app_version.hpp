#pragma once
// The version of this executable. Defined in app_version.cpp, which each executable compiles with
// its own QINGSUN_VERSION, so that copies differing only in their version share everything else.
#include <string_view>

namespace qingsun {

std::string_view appVersion();

}  // namespace qingsun
