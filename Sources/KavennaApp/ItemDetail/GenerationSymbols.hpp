#pragma once

namespace kvn {

// The symbols of the generation list, the note and the delete section of the item detail pane,
// as names of the desktop's symbolic icon theme.
namespace GenerationSymbols {

inline constexpr const char* succeeded = "emblem-ok-symbolic";
inline constexpr const char* pending = "camera-photo-symbolic";
inline constexpr const char* failed = "dialog-error-symbolic";
inline constexpr const char* unknownStatus = "dialog-question-symbolic";
// The theme has no tag symbol; a bookmark reads as a label attached to a generation. A named
// generation shows it in the accent colour.
inline constexpr const char* name = "user-bookmarks-symbolic";
inline constexpr const char* locked = "changes-prevent-symbolic";
inline constexpr const char* unlocked = "changes-allow-symbolic";
inline constexpr const char* trash = "user-trash-symbolic";
inline constexpr const char* scheduled = "alarm-symbolic";
inline constexpr const char* note = "document-edit-symbolic";
inline constexpr const char* adjusted = "view-restore-symbolic";
inline constexpr const char* changed = "starred-symbolic";
inline constexpr const char* folded = "pan-end-symbolic";
inline constexpr const char* unfolded = "pan-down-symbolic";
inline constexpr const char* itemWide = "dialog-warning-symbolic";

}  // namespace GenerationSymbols

}  // namespace kvn
