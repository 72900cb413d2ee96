/*
 * Reads and writes the application's preferences through a UserDefaults that the caller passes in,
 * and keeps no copy of its own. A missing value gives way to a built-in one or to an empty answer,
 * and a text that names no known choice is treated like a missing one. Sizes are bounded both when
 * stored and when read, so a value edited from outside stays within limits too. The structured
 * settings, the video options and the recent folders, are stored as JSON bytes under one key each.
 */
#include "KavennaApp/Services/AppSettings.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNCore/Records/DecodingError.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::AppSettings {

// Just composes the path; no folder is created here.
std::filesystem::path defaultLibraryURL() {
  std::filesystem::path dataFolder;
  if (const char* userData = g_get_user_data_dir(); userData && *userData) {
    dataFolder = userData;
  } else {
    // The XDG default of the data folder when GLib has none to offer.
    dataFolder = std::filesystem::path(g_get_home_dir()) / ".local" / "share";
  }
  return dataFolder / "Kavenna" / "MyLibrary.library";
}

std::int64_t maxCaptureHeightPoints(const UserDefaults& defaults) {
  return defaults.integer(maxCaptureHeightKey).value_or(defaultMaxCaptureHeightPoints);
}

bool seamCorrectionEnabled(const UserDefaults& defaults) {
  return defaults.boolean(seamCorrectionKey).value_or(defaultSeamCorrectionEnabled);
}

bool parallelWidthCaptureEnabled(const UserDefaults& defaults) {
  return defaults.boolean(parallelWidthCaptureKey).value_or(defaultParallelWidthCaptureEnabled);
}

bool tagFilterMatchAll(const UserDefaults& defaults) {
  return defaults.boolean(tagFilterMatchAllKey).value_or(defaultTagFilterMatchAll);
}

// Asks three sources in turn: the mode's own key, the older yes-or-no key, the built-in mode. An
// unknown text under the first key falls through to the second, where true means all widths and
// false means pc.
CaptureWidthMode captureWidthMode(const UserDefaults& defaults) {
  if (auto text = defaults.string(captureWidthModeKey)) {
    if (auto mode = CaptureWidthMode::fromRawValue(*text)) return *mode;
  }
  if (auto legacy = defaults.boolean(legacyResponsiveWidthsKey)) {
    return *legacy ? CaptureWidthMode::all : CaptureWidthMode::pc;
  }
  return defaultCaptureWidthMode;
}

void setCaptureWidthMode(CaptureWidthMode mode, UserDefaults& defaults) {
  defaults.setString(captureWidthModeKey, std::string(mode.rawValue()));
  // Keeps the older key in step. It can tell just pc from the rest, so any other mode is written
  // as true.
  defaults.setBoolean(legacyResponsiveWidthsKey, mode != CaptureWidthMode::pc);
}

bool captureQuantizationEnabled(const UserDefaults& defaults) {
  // A missing key differs from the lossless text as well, so quantization is on unless lossless
  // was stored explicitly.
  return defaults.string(captureSaveModeKey) != losslessSaveMode;
}

void setCaptureQuantizationEnabled(bool enabled, UserDefaults& defaults) {
  defaults.setString(captureSaveModeKey,
                     std::string(enabled ? quantizeSaveMode : losslessSaveMode));
}

PNGQuantizer::Quality quantizationQuality(const UserDefaults& defaults) {
  if (auto text = defaults.string(quantizationQualityKey)) {
    if (auto quality = PNGQuantizer::Quality::fromRawValue(*text)) return *quality;
  }
  return defaultQuantizationQuality;
}

void setQuantizationQuality(PNGQuantizer::Quality quality, UserDefaults& defaults) {
  defaults.setString(quantizationQualityKey, std::string(quality.rawValue()));
}

std::int64_t libraryCapacityWarningGB(const UserDefaults& defaults) {
  return defaults.integer(libraryCapacityWarningGBKey).value_or(defaultLibraryCapacityWarningGB);
}

double captureScale(const UserDefaults& defaults) {
  // An absent number is handed on as absent, which the snapping reads as 1.5.
  return CaptureScale::nearestAllowed(defaults.number(captureScaleKey));
}

CapturePageAppearance capturePageAppearance(const UserDefaults& defaults) {
  if (auto text = defaults.string(capturePageAppearanceKey)) {
    if (auto appearance = CapturePageAppearance::fromRawValue(*text)) return *appearance;
  }
  return CapturePageAppearance::system;
}

void setCapturePageAppearance(CapturePageAppearance appearance, UserDefaults& defaults) {
  defaults.setString(capturePageAppearanceKey, std::string(appearance.rawValue()));
}

namespace {

// The reading rule of the per-width sizes: a missing key, a value that is not a number or a
// value of 0 or below gives the built-in value; a fractional value is cut to its whole part; any
// other value is clamped to the bounds.
int storedWidthSize(const UserDefaults& defaults, const std::string& key, int builtIn,
                    int lowerBound, int upperBound) {
  const std::optional<double> stored = defaults.number(key);
  // NaN and infinity become 0 and so end in the built-in value. The cut comes before the test, so
  // 0.7 also counts as 0, while 390.8 becomes 390.
  const double value = stored && std::isfinite(*stored) ? std::trunc(*stored) : 0;
  if (value <= 0) return builtIn;
  // Clamped while still a double, because converting a number outside the range of int is
  // undefined.
  return static_cast<int>(
      std::clamp(value, static_cast<double>(lowerBound), static_cast<double>(upperBound)));
}

// The shared rule of the per-width sizes: no value, or the built-in one, removes the key so
// that a later change of the built-in value reaches the user; anything else is kept in bounds.
void storeWidthSize(const std::string& key, std::int64_t points, int builtIn, int lowerBound,
                    int upperBound, UserDefaults& defaults) {
  if (points <= 0 || points == builtIn) {
    defaults.remove(key);
    return;
  }
  // Clamped as a 64-bit number, so a huge input ends at the upper bound instead of wrapping.
  defaults.setInteger(key, std::clamp<std::int64_t>(points, lowerBound, upperBound));
}

}  // namespace

// Collects the sizes through the two readers below, so the set follows the same fallback and
// bounds as a single size.
CaptureWidths captureWidths(const UserDefaults& defaults) {
  CaptureWidths widths;
  for (const ResponsiveWidth width : ResponsiveWidth::allCases) {
    widths[width].points = captureWidthPoints(width, defaults);
    widths[width].viewportHeight = captureViewportHeightPoints(width, defaults);
  }
  return widths;
}

int captureWidthPoints(ResponsiveWidth width, const UserDefaults& defaults) {
  return storedWidthSize(defaults, width.pointsKey(), width.defaultPoints(),
                         ResponsiveWidth::minPoints, ResponsiveWidth::maxPoints);
}

int captureViewportHeightPoints(ResponsiveWidth width, const UserDefaults& defaults) {
  return storedWidthSize(defaults, width.viewportHeightKey(), width.defaultViewportHeight(),
                         ResponsiveWidth::minViewportHeight, ResponsiveWidth::maxViewportHeight);
}

void setCaptureWidthPoints(ResponsiveWidth width, std::int64_t points, UserDefaults& defaults) {
  storeWidthSize(width.pointsKey(), points, width.defaultPoints(), ResponsiveWidth::minPoints,
                 ResponsiveWidth::maxPoints, defaults);
}

void setCaptureViewportHeightPoints(ResponsiveWidth width, std::int64_t points,
                                    UserDefaults& defaults) {
  storeWidthSize(width.viewportHeightKey(), points, width.defaultViewportHeight(),
                 ResponsiveWidth::minViewportHeight, ResponsiveWidth::maxViewportHeight,
                 defaults);
}

// Falls back as a whole when the bytes are missing, are not JSON or do not decode. Settings that
// do decode are clamped, so values out of range are corrected instead of discarding the rest.
VideoRecordSettings defaultVideoRecordSettings(const UserDefaults& defaults) {
  auto bytes = defaults.data(videoRecordSettingsKey);
  if (!bytes) return VideoRecordSettings::fallback;
  const JSON value = JSON::parse(bytes->begin(), bytes->end(), nullptr,
                                 /*allow_exceptions=*/false);
  if (value.is_discarded()) return VideoRecordSettings::fallback;
  try {
    return VideoRecordSettings::fromJSON(value).clamped();
  } catch (const DecodingError&) {
    return VideoRecordSettings::fallback;
  }
}

void setDefaultVideoRecordSettings(const VideoRecordSettings& settings, UserDefaults& defaults) {
  std::string text;
  try {
    // dump() throws on text that is not valid UTF-8, hence the catch.
    text = settings.clamped().toJSON().dump();
  } catch (const JSON::exception&) {
    // Nothing is stored, and the earlier value stays.
    return;
  }
  defaults.setData(videoRecordSettingsKey, UserDefaults::Bytes(text.begin(), text.end()));
}

std::optional<std::filesystem::path> libraryLocationPath(const UserDefaults& defaults) {
  return defaults.path(libraryLocationKey);
}

bool setLibraryLocationPath(const std::optional<std::filesystem::path>& path,
                            UserDefaults& defaults) {
  // An empty path means the same as none: the key goes, and the reader answers with no location.
  // The returned bool is that of the removal or of the write.
  if (!path || path->empty()) return defaults.remove(libraryLocationKey);
  return defaults.setPath(libraryLocationKey, *path);
}

// Returns the folders newest first. Bytes that are not a JSON array give an empty list, and a
// single bad entry is skipped without losing the others. The limit counts accepted folders, so
// skipped entries take up no place.
std::vector<std::filesystem::path> recentExportFolders(const UserDefaults& defaults) {
  std::vector<std::filesystem::path> folders;
  const auto bytes = defaults.data(recentExportFoldersKey);
  if (!bytes) return folders;
  const JSON list = JSON::parse(bytes->begin(), bytes->end(), nullptr,
                                /*allow_exceptions=*/false);
  if (!list.is_array()) return folders;
  for (const JSON& entry : list) {
    if (!entry.is_string() || folders.size() >= maximumRecentExportFolders) continue;
    // Gives null for text that is not a valid file URI; the pointer frees the returned string.
    const GCharPtr path(
        g_filename_from_uri(entry.get_ref<const std::string&>().c_str(), nullptr, nullptr));
    if (path && std::filesystem::path(path.get()).is_absolute()) folders.emplace_back(path.get());
  }
  return folders;
}

// Moves the folder to the front of the list: with A, B, C stored, remembering C stores C, A, B. A
// relative path is refused, as is one with a NUL byte, which c_str() below would cut short.
void rememberExportFolder(const std::filesystem::path& folder, UserDefaults& defaults) {
  if (!folder.is_absolute() || folder.native().find('\0') != std::string::npos) return;
  std::vector<std::filesystem::path> folders = recentExportFolders(defaults);
  // Already the newest, so the write is spared.
  if (!folders.empty() && folders.front() == folder) return;
  std::erase(folders, folder);
  folders.insert(folders.begin(), folder);
  // The oldest folders stand at the end and are the ones dropped.
  if (folders.size() > maximumRecentExportFolders) folders.resize(maximumRecentExportFolders);
  JSON list = JSON::array();
  for (const std::filesystem::path& path : folders) {
    // A file name may hold bytes that are not UTF-8, which JSON text cannot carry; the URI escapes
    // them. A path that cannot be converted is left out.
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) list.push_back(uri.get());
  }
  const std::string text = list.dump();
  defaults.setData(recentExportFoldersKey, UserDefaults::Bytes(text.begin(), text.end()));
}

}  // namespace kvn::AppSettings
