#include "KVNCaptureKit/Engine/CaptureInputError.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The payload of unsupportedScheme for a URL without a scheme.
constexpr const char* noScheme = "なし";

const char* caseName(CaptureInputError::Case value) {
  switch (value) {
    case CaptureInputError::Case::invalidURL: return "invalidURL";
    case CaptureInputError::Case::unsupportedScheme: return "unsupportedScheme";
    case CaptureInputError::Case::blockedHost: return "blockedHost";
    case CaptureInputError::Case::captureInProgress: return "captureInProgress";
  }
  return "invalidURL";
}

}  // namespace

CaptureInputError::CaptureInputError(Case value, std::string payload)
    : std::runtime_error(caseName(value)), case_(value), payload_(std::move(payload)) {}

std::string CaptureInputError::description() const {
  switch (case_) {
    case Case::invalidURL:
      return KVNLocalization::text("URL として解釈できません: ") + payload_;
    case Case::unsupportedScheme:
      // A URL without a scheme carries the word for "none", shown in the display language.
      return KVNLocalization::text("http / https 以外のスキームは取り込めません: ") +
             (payload_ == noScheme ? KVNLocalization::text(noScheme) : payload_);
    case Case::blockedHost:
      return KVNLocalization::text(
                 "このホストは取り込めません（リンクローカル / メタデータ用アドレス）: ") +
             payload_;
    case Case::captureInProgress:
      return KVNLocalization::text(
          "別のキャプチャを実行中です。完了を待ってから取り込んでください。");
  }
  return {};
}

}  // namespace kvn
