#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNCore/Records/VideoRecordSettings.hpp"
#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// The one place that knows how the application's settings are kept in the user defaults: their
// keys, stored forms, defaults and limits, and the legacy form of the width mode. It holds no
// state. Every read goes to the user defaults when it is made and applies the default in code;
// nothing is cached and a default is never written back, so the next reader sees a change at
// once. No read fails: a missing key, a value of another type or an unknown text gives the
// default.
//
// Every function works on the standard user defaults unless it is handed another store.
namespace AppSettings {

struct CaptureWidthModeCases {
  enum class Case { pc, pcSp, all };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::pc, "pc"},
      {Case::pcSp, "pc-sp"},
      {Case::all, "all"},
  }};
};

// Which widths a capture takes besides PC. Closed: an unknown text is no value.
// `allCases` holds every mode, in the order pc, pcSp, all.
class CaptureWidthMode : public ClosedStringEnumeration<CaptureWidthMode, CaptureWidthModeCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  // PC only.
  static const CaptureWidthMode pc;
  // PC and smartphone.
  static const CaptureWidthMode pcSp;
  // PC, tablet and smartphone.
  static const CaptureWidthMode all;
};

inline constexpr CaptureWidthMode CaptureWidthMode::pc{Case::pc};
inline constexpr CaptureWidthMode CaptureWidthMode::pcSp{Case::pcSp};
inline constexpr CaptureWidthMode CaptureWidthMode::all{Case::all};

// Keys of the user defaults, with the default each reader applies. Keys whose owners live
// elsewhere are listed too, so that every key of the application is named in one place.

// Integer: upper limit of a full-page capture's height in points; 0 means the capture engine's
// automatic limit.
inline constexpr std::string_view maxCaptureHeightKey = "KVNMaxCaptureHeight";
// Tall enough for nearly every page, small enough to keep one image's memory bounded.
inline constexpr std::int64_t defaultMaxCaptureHeightPoints = 25000;

// Boolean: seam correction of fixed and sticky elements repeated at tile seams.
inline constexpr std::string_view seamCorrectionKey = "KVNReduceFixedStickyOverlap";
inline constexpr bool defaultSeamCorrectionEnabled = true;

// Boolean: the widths of one page are captured in parallel.
inline constexpr std::string_view parallelWidthCaptureKey = "KVNParallelWidthCaptureEnabled";
inline constexpr bool defaultParallelWidthCaptureEnabled = true;

// Boolean: the tag filter requires every selected tag rather than any.
inline constexpr std::string_view tagFilterMatchAllKey = "KVNTagFilterMatchAll";
inline constexpr bool defaultTagFilterMatchAll = false;

// Text "pc", "pc-sp" or "all", and its legacy boolean form (true meant every width).
inline constexpr std::string_view captureWidthModeKey = "KVNCaptureWidthMode";
inline constexpr std::string_view legacyResponsiveWidthsKey = "KVNResponsiveWidthsEnabled";
inline constexpr CaptureWidthMode defaultCaptureWidthMode = CaptureWidthMode::pcSp;

// Text "quantize" or "lossless": the PNG save mode.
inline constexpr std::string_view captureSaveModeKey = "KVNCaptureSaveMode";
inline constexpr std::string_view quantizeSaveMode = "quantize";
inline constexpr std::string_view losslessSaveMode = "lossless";

// Text "high", "standard" or "eco": the quality of the palette reduction.
inline constexpr std::string_view quantizationQualityKey = "KVNQuantizationQuality";
inline constexpr PNGQuantizer::Quality defaultQuantizationQuality =
    PNGQuantizer::Quality::standard;

// Integer: library size in gigabytes above which the user is warned; 0 means no warning.
inline constexpr std::string_view libraryCapacityWarningGBKey = "KVNLibraryCapacityWarningGB";
// Ten gigabytes is a few thousand full-page captures, a size worth noticing on a laptop disk.
inline constexpr std::int64_t defaultLibraryCapacityWarningGB = 10;

// Floating-point number: the output scale of captured images.
inline constexpr std::string_view captureScaleKey = "KVNCaptureScale";

// Text "system", "light" or "dark": the colour scheme a captured page is shown in.
inline constexpr std::string_view capturePageAppearanceKey = "KVNCapturePageAppearance";

// Data holding the JSON object of the default scroll-video settings.
inline constexpr std::string_view videoRecordSettingsKey = "KVNVideoRecordSettings";

// Text: the absolute path of the library folder, plain when it is UTF-8 and as a "file://" URI
// otherwise; absent means `defaultLibraryURL`.
inline constexpr std::string_view libraryLocationKey = "KVNLibraryLocation";

// Data: the bookmark of the library folder, owned by the library's bookmark store.
inline constexpr std::string_view libraryBookmarkKey = "KVNLibraryBookmark";

// Integer: generations kept per item; 0 keeps all. Read by the view model's pruning.
inline constexpr std::string_view maxGenerationsPerItemKey = "KVNMaxGenerationsPerItem";
inline constexpr std::int64_t defaultMaxGenerationsPerItem = 0;

// Boolean: reminder notifications are switched on. Owned by the notification manager.
inline constexpr std::string_view notificationsEnabledKey = "KVNNotificationsEnabled";
inline constexpr bool defaultNotificationsEnabled = false;

// Text "system", "ja" or "en": the display language from the next launch on.
inline constexpr std::string_view appLanguageKey = "KVNAppLanguage";
inline constexpr std::string_view defaultAppLanguage = "system";

// Boolean: the main window's first-use hint was dismissed.
inline constexpr std::string_view onboardingHintDismissedKey = "KVNOnboardingHintDismissed";
inline constexpr bool defaultOnboardingHintDismissed = false;

// Boolean: the sidebar's tag list is expanded.
inline constexpr std::string_view sidebarTagsExpandedKey = "sidebarTagsExpanded";
inline constexpr bool defaultSidebarTagsExpanded = true;

// Data holding a JSON array of the folders the latest exports wrote into, most recent first,
// each as a "file://" URI so that any path reads back byte for byte. Start-up sweeps them for
// the hidden temporary files of exports that stopped midway.
inline constexpr std::string_view recentExportFoldersKey = "KVNRecentExportFolders";
// The few places a user saves to; a folder not used for this many exports drops out.
inline constexpr std::size_t maximumRecentExportFolders = 8;

// Paths: the folder the latest export of a generation's images (one PNG, its split parts, every
// width's PNG) and of its scroll video (MP4, GIF) was saved into; the next panel of the kind
// opens there. Owned by the exports (ExportStartFolder).
inline constexpr std::string_view lastImageExportFolderKey = "KVNLastImageExportFolder";
inline constexpr std::string_view lastVideoExportFolderKey = "KVNLastVideoExportFolder";

// Date: when the most recent update check started fetching the release feed. Owned by the
// update check.
inline constexpr std::string_view updateLastCheckKey = "direct.update.lastCheck";

// The default library folder: the user's data folder ($XDG_DATA_HOME, usually
// ~/.local/share), then "Kavenna", then "MyLibrary.library". Nothing is created on disk.
std::filesystem::path defaultLibraryURL();

// The stored integer, unlimited (0 keeps its meaning), or 25000.
std::int64_t maxCaptureHeightPoints(const UserDefaults& defaults = UserDefaults::standard());

// The stored booleans, or their defaults.
bool seamCorrectionEnabled(const UserDefaults& defaults = UserDefaults::standard());
bool parallelWidthCaptureEnabled(const UserDefaults& defaults = UserDefaults::standard());
bool tagFilterMatchAll(const UserDefaults& defaults = UserDefaults::standard());

// The stored mode when "KVNCaptureWidthMode" holds one of its texts; else, when the legacy
// boolean is stored, `all` for true and `pc` for false; else `pcSp`.
CaptureWidthMode captureWidthMode(const UserDefaults& defaults = UserDefaults::standard());
// Stores the mode's text and the legacy boolean (true unless `pc`), so that both keys agree on
// whether more than PC is captured.
void setCaptureWidthMode(CaptureWidthMode mode,
                         UserDefaults& defaults = UserDefaults::standard());

// False only when "KVNCaptureSaveMode" holds exactly "lossless".
bool captureQuantizationEnabled(const UserDefaults& defaults = UserDefaults::standard());
// Stores "quantize" for true and "lossless" for false.
void setCaptureQuantizationEnabled(bool enabled,
                                   UserDefaults& defaults = UserDefaults::standard());

// The stored quality, or `standard` for an absent or unknown text.
PNGQuantizer::Quality quantizationQuality(const UserDefaults& defaults = UserDefaults::standard());
void setQuantizationQuality(PNGQuantizer::Quality quality,
                            UserDefaults& defaults = UserDefaults::standard());

// The stored integer, or 10.
std::int64_t libraryCapacityWarningGB(const UserDefaults& defaults = UserDefaults::standard());

// The stored number (1.5 when there is none) snapped to 1.0, 1.5 or 2.0.
double captureScale(const UserDefaults& defaults = UserDefaults::standard());

// "light" and "dark" give those appearances; anything else, absence included, gives `system`.
CapturePageAppearance capturePageAppearance(
    const UserDefaults& defaults = UserDefaults::standard());
void setCapturePageAppearance(CapturePageAppearance appearance,
                              UserDefaults& defaults = UserDefaults::standard());

// One width class's capture width or viewport height in points: a stored value of 0 or below
// (or none, or not a number) gives the class's built-in value; a fractional value is cut to its
// whole part; any other value is clamped to the class's bounds.
int captureWidthPoints(ResponsiveWidth width, const UserDefaults& defaults);
int captureViewportHeightPoints(ResponsiveWidth width, const UserDefaults& defaults);
// Every width class's capture width and viewport height as the two functions above give them.
CaptureWidths captureWidths(const UserDefaults& defaults);

// Store one width class's capture width or viewport height. A value of 0 or below, or equal to
// the class's built-in value, removes the key so that the built-in value applies again; any
// other value is clamped to the class's bounds and stored as an integer. The comparison with
// the built-in value is made before clamping.
void setCaptureWidthPoints(ResponsiveWidth width, std::int64_t points,
                           UserDefaults& defaults = UserDefaults::standard());
void setCaptureViewportHeightPoints(ResponsiveWidth width, std::int64_t points,
                                    UserDefaults& defaults = UserDefaults::standard());

// The stored record, clamped; `VideoRecordSettings::fallback` when nothing readable is stored.
VideoRecordSettings defaultVideoRecordSettings(
    const UserDefaults& defaults = UserDefaults::standard());
// Stores the clamped record as the bytes of a compact JSON object.
void setDefaultVideoRecordSettings(const VideoRecordSettings& settings,
                                   UserDefaults& defaults = UserDefaults::standard());

// The stored library folder, byte for byte as it was stored (see UserDefaults::path), or none.
std::optional<std::filesystem::path> libraryLocationPath(
    const UserDefaults& defaults = UserDefaults::standard());
// Stores a non-empty path, any bytes included; an absent or empty path removes the key, after
// which readers fall back to `defaultLibraryURL`. False when the store did not take it.
bool setLibraryLocationPath(const std::optional<std::filesystem::path>& path,
                            UserDefaults& defaults = UserDefaults::standard());

// The remembered export folders, most recent first; an unreadable value or entry is left out.
std::vector<std::filesystem::path> recentExportFolders(
    const UserDefaults& defaults = UserDefaults::standard());
// Puts the absolute folder first among the remembered ones, dropping an older mention of it and
// the oldest beyond the maximum. Writes nothing when it is first already; a relative path is not
// remembered.
void rememberExportFolder(const std::filesystem::path& folder,
                          UserDefaults& defaults = UserDefaults::standard());

}  // namespace AppSettings

}  // namespace kvn
