#pragma once

#include <array>
#include <optional>

namespace framewell {

// The tabs of the single-source enhancement workspace's sidebar, stored by
// their integer raw values.
enum class MacV21SidebarTab { pictureV21 = 0, highlightGuide = 1, captureSystem = 2 };

inline constexpr std::array<MacV21SidebarTab, 3> allMacV21SidebarTabs{
    MacV21SidebarTab::pictureV21, MacV21SidebarTab::highlightGuide, MacV21SidebarTab::captureSystem};

inline constexpr int rawValue(MacV21SidebarTab tab) { return static_cast<int>(tab); }

// The tab of `raw`; none for any other integer.
inline constexpr std::optional<MacV21SidebarTab> macV21SidebarTabFromRawValue(int raw) {
    for (const MacV21SidebarTab tab : allMacV21SidebarTabs) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

}  // namespace framewell
