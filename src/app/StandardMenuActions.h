#pragma once

// The menu builder sets these as object names of the standard menu items so
// the language relabel can recognise which top-level menu is which.
namespace framewell::StandardMenuActions {

inline constexpr const char* terminate = "terminate:";
inline constexpr const char* undo = "undo:";
inline constexpr const char* cut = "cut:";
inline constexpr const char* paste = "paste:";
inline constexpr const char* performMiniaturize = "performMiniaturize:";
inline constexpr const char* arrangeInFront = "arrangeInFront:";
inline constexpr const char* performClose = "performClose:";
inline constexpr const char* toggleFullScreen = "toggleFullScreen:";
inline constexpr const char* toggleToolbarShown = "toggleToolbarShown:";

}  // namespace framewell::StandardMenuActions
