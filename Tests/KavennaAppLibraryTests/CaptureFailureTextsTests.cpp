#include <gtest/gtest.h>

#include <string>

#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Library/IncompleteWidthCaptureAlert.hpp"
#include "KavennaApp/Library/SmartFolderLabel.hpp"

namespace kvn {
namespace {

TEST(FailureReasonText, EveryReasonHasATitleAndAdvice) {
  struct Case {
    FailureReason reason;
    const char* title;
    const char* advice;
  };
  const Case cases[] = {
      {FailureReason::timeout, "読み込み時間超過",
       "ページの読み込みが時間内に完了しませんでした。表示を確認して再取り込みしてください。"},
      {FailureReason::httpError, "ページ取得エラー",
       "ページを正常に取得できませんでした。URLと表示状態を確認して再取り込みしてください。"},
      {FailureReason::renderError, "画像作成エラー",
       "表示内容から画像を作成できませんでした。ページを再読み込みして再取り込みしてください。"},
      {FailureReason("network-gone"), "原因不明",
       "取り込みに失敗しました。表示を確認して再取り込みしてください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(FailureReasonText::userFacingTitle(c.reason), KVNLocalization::text(c.title));
    EXPECT_EQ(FailureReasonText::recoveryMessage(c.reason), KVNLocalization::text(c.advice));
    // The tests run in Japanese, the program's own language, so the key is the text.
    EXPECT_EQ(FailureReasonText::userFacingTitle(c.reason), c.title);
  }
}

TEST(IncompleteWidthCaptureAlert, NamesTheFailedAndCapturedWidthsWithTheirConfiguredPoints) {
  const std::string first =
      "タブレット（768px）・スマホ（390px）の撮影に失敗しました。世代は保存されています（PC（1280px）は撮影済み）。"
      "全幅そろえたい場合は、もう一度取り込みを実行してください。";
  const std::string hint =
      "同じページで繰り返し失敗する場合は、「設定」→「詳細」→「キャプチャ補正」で「固定表示の重複を軽減」をオフにして、"
      "もう一度お試しください。";
  CaptureWidths configured;
  CaptureWidths tablet820;
  tablet820[ResponsiveWidth::tablet].points = 820;
  struct Case {
    const char* name;
    IncompleteWidthCaptureAlert alert;
    CaptureWidths widths;
    std::string message;
  };
  const Case cases[] = {
      {"with the hint",
       {{ResponsiveWidth::tablet, ResponsiveWidth::sp}, {ResponsiveWidth::pc}, true},
       configured,
       first + "\n\n" + hint},
      {"without the hint",
       {{ResponsiveWidth::tablet, ResponsiveWidth::sp}, {ResponsiveWidth::pc}, false},
       configured,
       first},
      {"a configured tablet width",
       {{ResponsiveWidth::tablet}, {ResponsiveWidth::pc}, false},
       tablet820,
       "タブレット（820px）の撮影に失敗しました。世代は保存されています（PC（1280px）は撮影済み）。"
       "全幅そろえたい場合は、もう一度取り込みを実行してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.alert.message(c.widths), c.message);
  }
}

TEST(IncompleteWidthCaptureAlert, IsIdentifiedByItsFailedWidths) {
  const IncompleteWidthCaptureAlert a{{ResponsiveWidth::tablet, ResponsiveWidth::sp},
                                      {ResponsiveWidth::pc}, true};
  const IncompleteWidthCaptureAlert b{{ResponsiveWidth::tablet, ResponsiveWidth::sp}, {}, false};
  const IncompleteWidthCaptureAlert c{{ResponsiveWidth::sp}, {ResponsiveWidth::pc}, true};
  EXPECT_EQ(a.id(), "tablet,sp");
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a.id(), c.id());
  EXPECT_EQ(IncompleteWidthCaptureAlert{}.id(), "");
}

TEST(SmartFolderLabel, EveryFolderHasItsName) {
  const char* labels[] = {"最近（3ヶ月）", "すべて", "よく撮るページ", "撮影待ち",
                          "リマインダーあり", "1年以上更新なし", "失敗"};
  ASSERT_EQ(std::size(labels), SmartFolder::allCases.size());
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(SmartFolderLabel::label(SmartFolder::allCases[i]), labels[i]);
    // Every name has an English text.
    EXPECT_TRUE(KVNLocalization::resourceBundle().translation("", labels[i]).has_value())
        << labels[i];
  }
  // A folder value outside the cases has no name rather than one read from beyond the table.
  EXPECT_EQ(SmartFolderLabel::label(SmartFolder(static_cast<SmartFolder::Case>(23))), "");
}

}  // namespace
}  // namespace kvn
