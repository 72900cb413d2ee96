/*
 * Builds the recording's errors through one factory per case, each leaving the fields its case
 * does not use empty or zero. The case then selects two texts: a fixed name stored in the base
 * class for `what()`, and a localized sentence that `description()` looks up at each call.
 */
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

const char* caseName(ScrollVideoRecordError::Case value) {
  switch (value) {
    case ScrollVideoRecordError::Case::writeFailed: return "writeFailed";
    case ScrollVideoRecordError::Case::tooLong: return "tooLong";
    case ScrollVideoRecordError::Case::setupFailed: return "setupFailed";
    case ScrollVideoRecordError::Case::snapshotFailed: return "snapshotFailed";
  }
  // Reached only by a value outside the enumerators; std::runtime_error must not be given a null
  // pointer.
  return "writeFailed";
}

}  // namespace

ScrollVideoRecordError::ScrollVideoRecordError(Case value, std::optional<std::string> message,
                                               std::int64_t frames)
    : std::runtime_error(caseName(value)),
      case_(value),
      message_(std::move(message)),
      frames_(frames) {}

ScrollVideoRecordError ScrollVideoRecordError::writeFailed(std::optional<std::string> message) {
  return {Case::writeFailed, std::move(message), 0};
}

ScrollVideoRecordError ScrollVideoRecordError::tooLong(std::int64_t frames) {
  // For 400 s at 0.1 s per frame this carries 4000, while an unusable duration arrives as 3601.
  return {Case::tooLong, std::nullopt, frames};
}

ScrollVideoRecordError ScrollVideoRecordError::setupFailed() {
  return {Case::setupFailed, std::nullopt, 0};
}

ScrollVideoRecordError ScrollVideoRecordError::snapshotFailed() {
  return {Case::snapshotFailed, std::nullopt, 0};
}

std::string ScrollVideoRecordError::description() const {
  switch (case_) {
    case Case::writeFailed:
      // An absent and an empty message are treated alike, so the sentence does not end in a bare
      // colon.
      if (message_ && !message_->empty())
        return KVNLocalization::text("動画の書き出しに失敗しました: %@", {*message_});
      return KVNLocalization::text("動画の書き出しに失敗しました。");
    case Case::tooLong:
      return KVNLocalization::text(
          "録画が長すぎます（%lld フレーム）。ステップを大きくするか停止時間を短くしてください。"
          "無限スクロールや途中読み込みでページが伸び続けている可能性もあります。",
          {frames_});
    case Case::setupFailed:
      return KVNLocalization::text("動画の書き出し準備に失敗しました。");
    case Case::snapshotFailed:
      return KVNLocalization::text("画面のスナップショットに失敗しました。");
  }
  return {};
}

}  // namespace kvn
