/*
 * Turns each failure case of the library store into an error object and its message. The static
 * factories go through one private constructor, which stores the case and payload and builds the
 * Japanese message at once. Both that message and the display-language one come from the same
 * switch in `describe`; only the lookup function passed in differs. The display-language text is
 * built anew on each `description()` call, so it follows the locale active at that moment.
 */
#include "KVNCore/Library/LibraryStoreError.hpp"

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"

namespace kvn {

namespace {

using TextLookup =
    std::function<std::string(std::string_view key, std::span<const TextArgument> arguments)>;

// The Japanese sentence itself serves as the lookup key, so rewording one in `describe` also
// changes the key this lookup asks for.
std::string displayLanguageText(std::string_view key, std::span<const TextArgument> arguments) {
  return KVNLocalization::localizedText(KVNLocalization::resourceBundle(),
                                        KVNLocalization::activeLocale(), {}, key, arguments);
}

// Formats the key directly, with no catalogue lookup, and pins the locale to "ja" so that the
// result does not vary with the display language.
std::string japaneseText(std::string_view key, std::span<const TextArgument> arguments) {
  return TextFormat::format(key, arguments, icu::Locale("ja"));
}

std::string describe(LibraryStoreError::Case errorCase, const std::string& id,
                     std::int64_t version, const TextLookup& lookup) {
  // The span points into the caller's temporary list, which lives only until the call ends; a
  // lookup must finish its string before returning and not keep the span.
  const auto text = [&](std::string_view key, std::initializer_list<TextArgument> arguments) {
    return lookup(key, std::span<const TextArgument>(arguments.begin(), arguments.size()));
  };
  using Case = LibraryStoreError::Case;
  switch (errorCase) {
    case Case::metadataNotDictionary:
      return text("metadata.json をオブジェクトとして解釈できません（id: %@）", {id});
    // Arguments fill the placeholders in order: id, stored version, supported version. An error
    // made with ("a1", 99) reads "id: a1 / schemaVersion 99 >", followed by
    // `currentSchemaVersion`.
    case Case::newerSchema:
      return text(
          "新しいバージョンで作られたデータのため読み込めません（id: %@ / schemaVersion %lld > "
          "対応 %lld）。アプリを更新してください。",
          {id, version, ItemMetadata::currentSchemaVersion});
    case Case::metadataTooLarge:
      return text("metadata.jsonが読み込み上限を超えています（id: %@）", {id});
    case Case::invalidMetadata:
      return text("metadata.jsonに安全上限外のデータが含まれています（id: %@）", {id});
    case Case::missingImageData:
      return text("成功した撮影結果に画像データがありません", {});
    case Case::unsafePathComponent:
      return text("ライブラリ内のアイテムIDまたはファイル名が不正です", {});
    case Case::metadataIdentityMismatch:
      return text("metadata.jsonのIDがアイテムフォルダ名と一致しません", {});
    case Case::unsafeFileReference:
      return text("metadata.jsonに安全でないファイル参照が含まれています", {});
    case Case::generationNumberOverflow:
      return text("これ以上キャプチャ世代を追加できません", {});
    case Case::libraryScanLimitReached:
      return text(
          "ライブラリが安全な読み込み上限に達したため、同じURLの有無を確認できません。"
          "ライブラリを分けるか、不要なアイテムを整理してください。",
          {});
    case Case::generationNotFound:
      return text("指定されたキャプチャ世代が見つかりません（id: %@）", {id});
    case Case::trashRefused:
      return text("アイテムをゴミ箱に移動できませんでした（id: %@）", {id});
  }
  // Reached only by a value that no case handles; a new enumerator without its own return would
  // end up with an empty message.
  return {};
}

}  // namespace

LibraryStoreError::LibraryStoreError(Case errorCase, std::string id, std::int64_t version)
    : case_(errorCase), id_(std::move(id)), version_(version) {
  // Reads the members, since the `id` parameter has already been moved from.
  message_ = describe(case_, id_, version_, japaneseText);
}

LibraryStoreError LibraryStoreError::metadataNotDictionary(std::string id) {
  return LibraryStoreError(Case::metadataNotDictionary, std::move(id), 0);
}

// The one factory that stores a version, so two of these errors with the same id but different
// versions compare unequal.
LibraryStoreError LibraryStoreError::newerSchema(std::string id, std::int64_t version) {
  return LibraryStoreError(Case::newerSchema, std::move(id), version);
}

LibraryStoreError LibraryStoreError::metadataTooLarge(std::string id) {
  return LibraryStoreError(Case::metadataTooLarge, std::move(id), 0);
}

LibraryStoreError LibraryStoreError::invalidMetadata(std::string id) {
  return LibraryStoreError(Case::invalidMetadata, std::move(id), 0);
}

// With an empty id and version 0, errors of a case without payload are equal whenever their cases
// match.
LibraryStoreError LibraryStoreError::missingImageData() {
  return LibraryStoreError(Case::missingImageData, {}, 0);
}

LibraryStoreError LibraryStoreError::unsafePathComponent() {
  return LibraryStoreError(Case::unsafePathComponent, {}, 0);
}

LibraryStoreError LibraryStoreError::metadataIdentityMismatch() {
  return LibraryStoreError(Case::metadataIdentityMismatch, {}, 0);
}

LibraryStoreError LibraryStoreError::unsafeFileReference() {
  return LibraryStoreError(Case::unsafeFileReference, {}, 0);
}

LibraryStoreError LibraryStoreError::generationNumberOverflow() {
  return LibraryStoreError(Case::generationNumberOverflow, {}, 0);
}

LibraryStoreError LibraryStoreError::libraryScanLimitReached() {
  return LibraryStoreError(Case::libraryScanLimitReached, {}, 0);
}

LibraryStoreError LibraryStoreError::generationNotFound(std::string id) {
  return LibraryStoreError(Case::generationNotFound, std::move(id), 0);
}

LibraryStoreError LibraryStoreError::trashRefused(std::string id) {
  return LibraryStoreError(Case::trashRefused, std::move(id), 0);
}

std::string LibraryStoreError::description() const {
  return describe(case_, id_, version_, displayLanguageText);
}

}  // namespace kvn
