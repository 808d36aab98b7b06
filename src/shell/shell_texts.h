#pragma once
// The application's fixed names and the UI events the shell sends.

#include <string_view>

namespace vo {

inline constexpr std::string_view kAppIdentifier = "org.velmoracorp.velmora-ondrel";
inline constexpr std::string_view kProductName = "Velmora Ondrel";
inline constexpr std::string_view kAppVersion = "0.1.0";

inline constexpr std::string_view kDeepLinkScheme = "velmora-ondrel";
inline constexpr std::string_view kDeepLinkPrefix = "velmora-ondrel://";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kTrayId = "main";

}  // namespace vo
