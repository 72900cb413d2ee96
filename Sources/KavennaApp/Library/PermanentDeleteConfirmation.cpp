#include "KavennaApp/Library/PermanentDeleteConfirmation.hpp"

#include <cstdint>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

PermanentDeleteConfirmation PermanentDeleteConfirmation::forItemCount(std::size_t count) {
  return PermanentDeleteConfirmation{
      .title = count >= 2 ? KVNLocalization::text("%lld 件のアイテムを完全に削除しますか？",
                                                  {static_cast<std::int64_t>(count)})
                          : KVNLocalization::text("このアイテムを完全に削除しますか？"),
      .message =
          KVNLocalization::text("ゴミ箱に入れられませんでした。完全に削除すると元に戻せません。"),
      .confirmLabel = KVNLocalization::text("完全に削除"),
      .cancelLabel = KVNLocalization::text("キャンセル"),
  };
}

}  // namespace kvn
