/*
 * Turns a stored exception into text by rethrowing it and letting the first matching handler
 * choose the wording. The specific handlers stand before std::exception, which would otherwise
 * take those that derive from it.
 */
#include "KavennaApp/Library/ErrorDescription.hpp"

#include "KVNCore/Library/LibraryStoreError.hpp"
#include "KVNCore/Schedule/CronScheduleError.hpp"
#include "KVNCore/Sites/SiteStoreError.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Files/AtomicFileIOError.hpp"

namespace kvn::ErrorDescription {

std::string of(const std::exception_ptr& error) {
  // A null pointer gives an empty string; passing it to std::rethrow_exception would be undefined
  // behaviour.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const LibraryStoreError& failure) {
    return failure.description();
  } catch (const SiteStoreError& failure) {
    return failure.description();
  } catch (const CronScheduleError& failure) {
    return failure.errorDescription();
  } catch (const AtomicFileIOError& failure) {
    return failure.errorCase() == AtomicFileIOError::Case::destinationExists
               ? KVNLocalization::text("保存先に同じ名前の項目がすでにあります")
               : KVNLocalization::text("保存先が通常のファイルではありません");
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    // Reached for thrown values outside the types above, such as an int.
    return KVNLocalization::text("不明なエラー");
  }
}

}  // namespace kvn::ErrorDescription
