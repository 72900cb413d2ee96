#include "KavennaApp/Library/IncompleteWidthCaptureAlert.hpp"


#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// "タブレット（768px）・スマホ（390px）": each width's label and configured point width (the unit
// says px although the value is in points), joined with the looked-up separator.
std::string widthList(const std::vector<ResponsiveWidth>& widths, const CaptureWidths& points) {
  std::string list;
  for (const ResponsiveWidth& width : widths) {
    if (!list.empty()) list += KVNLocalization::text("・");
    list += width.labelWithPoints(points.points(width));
  }
  return list;
}

}  // namespace

std::string IncompleteWidthCaptureAlert::id() const {
  std::string joined;
  for (const ResponsiveWidth& width : failedWidths) {
    if (!joined.empty()) joined += ",";
    joined += width.rawValue();
  }
  return joined;
}

std::string IncompleteWidthCaptureAlert::message(const CaptureWidths& widths) const {
  std::string text = KVNLocalization::text(
      "%@の撮影に失敗しました。世代は保存されています（%@は撮影済み）。全幅そろえたい場合は、もう一度取り込みを実行してください。",
      {widthList(failedWidths, widths), widthList(succeededWidths, widths)});
  if (suggestsDisablingSeamCorrection) {
    text += "\n\n";
    text += KVNLocalization::text(
        "同じページで繰り返し失敗する場合は、「設定」→「詳細」→「キャプチャ補正」で「固定表示の重複を軽減」をオフにして、もう一度お試しください。");
  }
  return text;
}

}  // namespace kvn
