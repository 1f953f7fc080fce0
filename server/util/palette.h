// The product's colours: the window's style sheet, tables and tiles, and the
// run report's page all draw with these, so the two always look alike.
#pragma once

namespace varnmoor::palette {

inline constexpr const char* BG = "#f4f6f9";
inline constexpr const char* PANEL = "#ffffff";
inline constexpr const char* DARK = "#1f2a37";
inline constexpr const char* ACCENT = "#ff9900";
inline constexpr const char* ACCENT_DARK = "#cc7a00";
inline constexpr const char* BLUE = "#232f3e";
inline constexpr const char* OK_GREEN = "#1e7f4f";
inline constexpr const char* WARN_AMBER = "#b45309";
inline constexpr const char* ERR_RED = "#b91c1c";
inline constexpr const char* MUTED = "#6b7280";

// Other fixed colours of the header, footer, tables and tiles.
inline constexpr const char* HEADER_VERSION = "#9fb0c4";
inline constexpr const char* HEADER_TEXT = "#c7d2df";
inline constexpr const char* FOOTER_BG = "#e8ecf1";
inline constexpr const char* TROUGH = "#e5e7eb";
inline constexpr const char* DISABLED_ACCENT = "#d9d9d9";

}  // namespace varnmoor::palette
