#pragma once
// Identity of the application, fixed at build time (see the CMake settings of the same names).
// The version is in app_version.hpp.
#include <string_view>

#ifndef QINGSUN_PRODUCT_NAME
#define QINGSUN_PRODUCT_NAME "Qingsun"
#endif
#ifndef QINGSUN_IDENTIFIER
#define QINGSUN_IDENTIFIER "com.qingsun.vuruzavav"
#endif

namespace qingsun {

inline constexpr std::string_view kProductName = QINGSUN_PRODUCT_NAME;
inline constexpr std::string_view kIdentifier = QINGSUN_IDENTIFIER;

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "青隼工作台";
inline constexpr std::string_view kBackgroundColour = "#08090D";

// The asset protocol: pages of the interface live at qingsun://app/...
inline constexpr std::string_view kAssetScheme = "qingsun";
inline constexpr std::string_view kAssetHost = "app";

}  // namespace qingsun
