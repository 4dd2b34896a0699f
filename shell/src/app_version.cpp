/*
 * Answers the version string fixed at compile time; the build stops when QINGSUN_VERSION is
 * missing.
 */
#include "app_version.hpp"

#ifndef QINGSUN_VERSION
#error "QINGSUN_VERSION must be set by the build"
#endif

namespace qingsun {

std::string_view appVersion() { return QINGSUN_VERSION; }

}  // namespace qingsun
