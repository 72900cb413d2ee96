// The edits of the library that LibraryViewModel carries out for the user: deleting items, the
// tags of one item, generations and their videos, capture reminders and the legacy tag clean-up.
// Each runs its store calls on the edit worker and reports on the main thread.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "KVNCore/Sites/SiteMetadata.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Library/CardImagePaths.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Library/LibraryEditQueue.hpp"
#include "KavennaApp/Library/LibraryItemDeletion.hpp"
#include "KavennaApp/Library/LibraryReminderOperations.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryTagOperations.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

namespace {

using Status = LibraryItemEdit::Status;

// The text of a key whose one placeholder takes the description of the failure.
std::string failureText(const std::string& key, const std::exception_ptr& error) {
  return KVNLocalization::text(key, {ErrorDescription::of(error)});
}

// The warning for items that went to the Trash although the move could not be flushed: they
// have left the library, but a power cut may still bring them back.
std::string notYetFlushedText(std::int64_t count) {
  return KVNLocalization::text(
      "%lld 件をゴミ箱に移動しましたが、ディスクへの書き込みを確定できませんでした。停電などで電源が切れると、元の場所に戻ることがあります。",
      {count});
}

// A label or note as stored: trimmed, and none when nothing is left.
std::optional<std::string> storedText(const std::string& text) {
  // The trimmed view points into the caller's text, so it is copied before it is returned. "  v2
  // \n" is stored as "v2", while " \n" gives none, which is how a label or note is cleared.
  const std::string_view kept = UnicodeWhitespace::trimmingWhitespaceAndNewlines(text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// The first generation whose image path is `path`; generations without a path never match.
CaptureGeneration* generationWithPath(ItemMetadata& item, const std::string& path) {
  const auto found =
      std::find_if(item.captures.begin(), item.captures.end(),
                   [&](const CaptureGeneration& generation) { return generation.path == path; });
  // The pointer leads into the item's own captures, so it holds only until that vector is changed
  // or the item goes away. The callers write through it at once, within the same change.
  return found == item.captures.end() ? nullptr : &*found;
}

}  // namespace

// ---- The edit queue ----

bool LibraryViewModel::isEditingLibrary() const { return editQueue_->isBusy(); }

// Common path of the single-item edits: `edit` runs on the worker with a copy of the store, then
// the returned closure runs on the main thread, updates the loaded item and calls `report`. An
// edit must therefore not touch view model state, while a report may.
void LibraryViewModel::editItem(std::function<LibraryItemEdit::Result(const LibraryStore&)> edit,
                                std::function<void(const LibraryItemEdit::Result&)> report) {
  editQueue_->enqueue([this, store = *store_, edit = std::move(edit), report = std::move(report)] {
    // Shared rather than held by value, because the closure below is const and still has to move
    // the record out of the result.
    auto result = std::make_shared<LibraryItemEdit::Result>(edit(store));
    // The card's files are worked out here, beside the record, so the main thread reads no disk.
    std::optional<CardImagePaths> cardImages;
    if (result->record) cardImages = CardImagePaths::resolve(store, *result->record);
    // The exchange below leaves the result without its record, so a report can rely on the status
    // and the error but finds no record there.
    return [this, result, report, cardImages = std::move(cardImages)] {
      // The loaded item takes the saved record before the report runs. A report that reloads
      // the library then starts a load that reads the change: started before the replacement,
      // that load would be dropped as older than the list and a second full load would follow.
      if (std::optional<ItemMetadata> record = std::exchange(result->record, std::nullopt)) {
        replaceLoadedItem(std::move(*record), cardImages);
      }
      if (report) report(*result);
    };
  });
}

// Wraps a change of one record in a load and save through LibraryItemEdit::apply. The change
// returns false when it has nothing to do. Only a failed save shows a message here; `done` runs
// for every status, so a caller that must tell the other outcomes apart does it there.
void LibraryViewModel::editRecord(std::string itemID, LibraryItemEdit::Change change,
                                  std::string failureKey,
                                  std::function<void(const LibraryItemEdit::Result&)> done) {
  editItem(
      [itemID = std::move(itemID), change = std::move(change)](const LibraryStore& store) {
        return LibraryItemEdit::apply(store, itemID, change);
      },
      [this, failureKey = std::move(failureKey),
       done = std::move(done)](const LibraryItemEdit::Result& result) {
        // A record that cannot be read is passed over in silence: the item was removed or
        // damaged behind the window's back, and the next reload shows it as it is.
        if (result.status == Status::saveFailed) {
          setErrorMessage(failureText(failureKey, result.error));
        }
        if (done) done(result);
      });
}

// ---- Deleting items ----

void LibraryViewModel::deleteItem(const std::string& id) {
  // The store is copied and the id captured by value, since the job may run after the caller's
  // arguments are gone.
  editQueue_->enqueue([this, store = *store_, id] {
    auto outcome = std::make_shared<LibraryItemDeletion::Outcome>(
        LibraryItemDeletion::moveToTrash(store, {id}));
    return [this, outcome, id] {
      // With a single id the outcomes can be handled one after the other. A failure ends here with
      // the selection and the list untouched, because the item is still in the library.
      if (outcome->failures > 0) {
        setErrorMessage(failureText("アイテムを削除できません: %@", outcome->lastError));
        return;
      }
      // The item stays in place and selected until the user answers. confirmPendingPermanentDelete
      // then does the deselecting and the reload that this return skips.
      if (!outcome->trashRefused.empty()) {
        askPermanentDelete(std::move(outcome->trashRefused), PermanentDeleteOrigin::singleItem, 0);
        return;
      }
      if (selectedItemID_ == id) setSelectedItemID(std::nullopt);
      if (outcome->permanentlyDeleted > 0) {
        reportPermanentDeletion(PermanentDeleteOrigin::singleItem, 1);
      }
      if (outcome->trashedNotYetFlushed > 0) {
        setWarningMessage(notYetFlushedText(1));
      }
      reload();
    };
  });
}

// Carries out the deletion proposed in pendingDeleteItemIDs_. Items the Trash refuses are not
// deleted here but lead to a second question, so one command can take two passes over the store.
void LibraryViewModel::confirmPendingDelete() {
  if (!pendingDeleteItemIDs_) return;
  std::vector<std::string> ids = std::move(*pendingDeleteItemIDs_);
  // Cleared before the job is queued, so a second confirmation finds nothing pending and returns
  // at the top instead of deleting the same ids again.
  setPendingDeleteItemIDs(std::nullopt);
  editQueue_->enqueue([this, store = *store_, ids] {
    auto outcome = std::make_shared<LibraryItemDeletion::Outcome>(
        LibraryItemDeletion::moveToTrash(store, ids));
    return [this, outcome, ids] {
      if (selectedItemID_ && std::find(ids.begin(), ids.end(), *selectedItemID_) != ids.end()) {
        setSelectedItemID(std::nullopt);
      }
      // Every proposed id leaves the multi-selection, also those that could not be deleted;
      // selection mode stays on.
      std::set<std::string> kept = selectedItemIDs_;
      for (const std::string& id : ids) kept.erase(id);
      setSelectedItemIDs(std::move(kept));
      // Unlike the single deletion, a failure does not end the report, since other items of the
      // same command may have been moved. With five ids, one failing and two refused, the message
      // counts 1, the question below covers 2, and the reload drops the rest.
      if (outcome->failures > 0) {
        setErrorMessage(KVNLocalization::text("%lld 件のアイテムを削除できませんでした。",
                                              {outcome->failures}));
      }
      if (outcome->permanentlyDeleted > 0) {
        reportPermanentDeletion(PermanentDeleteOrigin::selection, outcome->permanentlyDeleted);
      }
      if (outcome->trashedNotYetFlushed > 0) {
        setWarningMessage(notYetFlushedText(outcome->trashedNotYetFlushed));
      }
      if (!outcome->trashRefused.empty()) {
        // The failures of this pass go along with the question, so that the second pass can give
        // one total for the whole command.
        askPermanentDelete(std::move(outcome->trashRefused), PermanentDeleteOrigin::selection,
                           outcome->failures);
      }
      reload();
    };
  });
}

// Callers pass at least one id; confirmPendingPermanentDelete reads the first one without a check
// when the origin is a single item.
void LibraryViewModel::askPermanentDelete(std::vector<std::string> ids,
                                          PermanentDeleteOrigin origin,
                                          std::int64_t earlierFailures) {
  // The origin and the earlier count are stored before the ids, because the presence of the ids is
  // what makes the question pending. Whoever sees the ids then also finds the values that belong
  // to them.
  permanentDeleteOrigin_ = origin;
  permanentDeleteEarlierFailures_ = earlierFailures;
  setPendingPermanentDeleteItemIDs(std::move(ids));
}

// Second pass, for the items the Trash refused. It deletes them for good and words its report by
// where the question came from: a single item stops at a failure, a selection reports failures and
// successes side by side.
void LibraryViewModel::confirmPendingPermanentDelete() {
  if (!pendingPermanentDeleteItemIDs_) return;
  std::vector<std::string> ids = std::move(*pendingPermanentDeleteItemIDs_);
  setPendingPermanentDeleteItemIDs(std::nullopt);
  // Copied now because the members belong to whichever question was asked last. Another deletion
  // could overwrite them before this job reports.
  const PermanentDeleteOrigin origin = permanentDeleteOrigin_;
  const std::int64_t earlierFailures = permanentDeleteEarlierFailures_;
  editQueue_->enqueue([this, store = *store_, ids, origin, earlierFailures] {
    auto outcome = std::make_shared<LibraryItemDeletion::Outcome>(
        LibraryItemDeletion::deletePermanently(store, ids));
    return [this, outcome, ids, origin, earlierFailures] {
      if (origin == PermanentDeleteOrigin::singleItem) {
        if (outcome->failures > 0) {
          setErrorMessage(failureText("アイテムを削除できません: %@", outcome->lastError));
          return;
        }
        if (selectedItemID_ && *selectedItemID_ == ids.front()) setSelectedItemID(std::nullopt);
        reportPermanentDeletion(origin, outcome->permanentlyDeleted);
        reload();
        return;
      }
      if (selectedItemID_ && std::find(ids.begin(), ids.end(), *selectedItemID_) != ids.end()) {
        setSelectedItemID(std::nullopt);
      }
      // The failures of both passes: one command deleted the items.
      if (outcome->failures > 0) {
        // If the first pass failed on 1 item and this one on 2, the text says 3. When this pass
        // has no failure nothing is shown again, as the first pass has already reported its own.
        setErrorMessage(KVNLocalization::text("%lld 件のアイテムを削除できませんでした。",
                                              {earlierFailures + outcome->failures}));
      }
      if (outcome->permanentlyDeleted > 0) {
        reportPermanentDeletion(origin, outcome->permanentlyDeleted);
      }
      reload();
    };
  });
}

// The text for a single item has no placeholder, so `count` matters only for a selection.
void LibraryViewModel::reportPermanentDeletion(PermanentDeleteOrigin origin, std::int64_t count) {
  if (origin == PermanentDeleteOrigin::singleItem) {
    setWarningMessage(
        KVNLocalization::text("ゴミ箱を使えない環境のため完全に削除しました（元に戻せません）。"));
  } else {
    setWarningMessage(KVNLocalization::text(
        "%lld 件はゴミ箱を使えない環境のため完全に削除しました（ゴミ箱に入らず、元に戻せません）。",
        {count}));
  }
}

// ---- Tags of one item ----

void LibraryViewModel::addManualTag(const std::string& itemID, const std::string& name) {
  // The trimmed name is a view into the caller's string, so the job below takes its own copy. A
  // name of nothing but whitespace is dropped without a message.
  const std::string_view trimmedName = UnicodeWhitespace::trimmingWhitespaceAndNewlines(name);
  if (trimmedName.empty()) return;
  editItem(
      [itemID, name = std::string(trimmedName)](const LibraryStore& store) {
        return LibraryItemEdit::apply(store, itemID, [&](ItemMetadata& item) {
          // Only the name is compared, not the origin: a tag of the same name that a rule added
          // also counts as present, and no second, manual one is appended. Returning false then
          // leaves the record unsaved, and no reload follows.
          const bool present = std::any_of(item.tags.begin(), item.tags.end(),
                                           [&](const ItemTag& tag) { return tag.name == name; });
          if (present) return false;
          item.tags.push_back(ItemTag{.name = name, .origin = TagOrigin::manual});
          return true;
        });
      },
      [this](const LibraryItemEdit::Result& result) { finishItemTagEdit(result); });
}

void LibraryViewModel::removeTag(const std::string& itemID, const ItemTag& tag) {
  editItem(
      [itemID, tag](const LibraryStore& store) {
        return LibraryItemEdit::apply(store, itemID, [&](ItemMetadata& item) {
          // The whole tag is compared with the type's own equality, not just the name as in
          // addManualTag.
          std::erase(item.tags, tag);
          // Saved also when nothing was removed.
          return true;
        });
      },
      [this](const LibraryItemEdit::Result& result) { finishItemTagEdit(result); });
}

// Shared end of adding and removing a tag. An unchanged or unreadable record leads to neither a
// message nor a reload.
void LibraryViewModel::finishItemTagEdit(const LibraryItemEdit::Result& result) {
  if (result.status == Status::saveFailed) {
    setErrorMessage(failureText("タグを保存できません: %@", result.error));
  } else if (result.status == Status::saved) {
    // The tag lists of the sidebar derive from every item.
    reload();
  }
}

void LibraryViewModel::stripLegacyAutoTags() {
  // The same list serves for the check here and for the work on the worker, so the clean-up covers
  // the items that were loaded when it was asked for.
  const LibraryItemList items = snapshot_->items();
  const bool anyAutoTag = std::any_of(items->begin(), items->end(), [](const LibraryItem& item) {
    return std::any_of(item->tags.begin(), item->tags.end(),
                       [](const ItemTag& tag) { return tag.origin == TagOrigin::autoRule; });
  });
  // Without this check each call on a library that has no such tags would queue a job with nothing
  // to do.
  if (!anyAutoTag) return;
  editQueue_->enqueue([this, store = *store_, items] {
    const LibraryTagOperations::Outcome outcome =
        LibraryTagOperations::stripLegacyAutoTags(store, *items);
    return [this, outcome] {
      if (outcome.failures > 0) {
        setErrorMessage(KVNLocalization::text(
            "旧自動タグの整理に失敗しました（%lld 件）。次回起動時に再試行します。",
            {outcome.failures}));
      }
      // Independent of the failures above: with 8 items changed and 2 failed, the message counts 2
      // and the reload still shows the 8.
      if (outcome.changed > 0) reload();
    };
  });
}

// ---- Generations and videos ----

void LibraryViewModel::setGenerationLocked(const std::string& itemID,
                                           const std::string& generationPath, bool locked) {
  editRecord(
      itemID,
      [generationPath, locked](ItemMetadata& item) {
        CaptureGeneration* generation = generationWithPath(item, generationPath);
        // A generation that has gone in the meantime makes the change return false, so the record
        // is not saved, and editRecord shows no message for that.
        if (!generation) return false;
        generation->locked = locked;
        return true;
      },
      "世代のロック状態を保存できません: %@");
}

void LibraryViewModel::setGenerationLabel(const std::string& itemID,
                                          const std::string& generationPath,
                                          const std::string& label) {
  editRecord(
      itemID,
      [generationPath, label = storedText(label)](ItemMetadata& item) {
        // The generation is looked up by path in the freshly read record, not in the loaded item,
        // so earlier edits in the queue are taken into account. An empty label arrives here as
        // none and removes the old one.
        CaptureGeneration* generation = generationWithPath(item, generationPath);
        if (!generation) return false;
        generation->label = label;
        return true;
      },
      "世代の名前を保存できません: %@");
}

void LibraryViewModel::setGenerationNote(const std::string& itemID,
                                         const std::string& generationPath,
                                         const std::string& note,
                                         std::function<void(std::optional<std::string>)> done) {
  // Static, so both the call and the closure below can use it without a capture, and it outlives
  // this function, which returns before the closure runs.
  static constexpr const char* failureKey = "世代メモを保存できません: %@";
  editRecord(
      itemID,
      [generationPath, note = storedText(note)](ItemMetadata& item) {
        CaptureGeneration* generation = generationWithPath(item, generationPath);
        // The only change that finds nothing to do: the generation is no longer there.
        if (!generation) return false;
        generation->note = note;
        return true;
      },
      failureKey,
      [done = std::move(done)](const LibraryItemEdit::Result& result) {
        // `done` gets none on success and a text otherwise. A failed save has by then also been
        // shown by editRecord with the same wording; the unreadable record and the missing
        // generation are reported through `done` alone.
        if (!done) return;
        switch (result.status) {
          case Status::saved: done(std::nullopt); return;
          case Status::saveFailed: done(failureText(failureKey, result.error)); return;
          case Status::notLoaded:
            done(failureText("世代メモを保存できません。アイテムの記録を読み込めません: %@",
                             result.error));
            return;
          case Status::unchanged:
            done(KVNLocalization::text(
                "世代メモを保存できません。この世代はライブラリにもうありません。"));
            return;
        }
      });
}

void LibraryViewModel::deleteGeneration(const std::string& itemID,
                                        const std::string& generationPath) {
  editItem(
      [itemID, generationPath, sync = cardThumbnailSync()](const LibraryStore& store) {
        return LibraryItemEdit::run(store, itemID, [&] {
          // Deletion and thumbnail update run in one edit and in this order, since the thumbnail
          // can follow the new latest generation only once the old one is gone.
          store.deleteGeneration(itemID, generationPath);
          // The card follows the new latest generation.
          sync(store, itemID);
        });
      },
      [this](const LibraryItemEdit::Result& result) {
        if (result.status == Status::saveFailed) {
          setErrorMessage(failureText("世代を削除できません: %@", result.error));
        }
      });
}

// An index can mean another generation once an earlier edit in the queue has removed one, so the
// capture date the caller saw is handed to the store along with it.
void LibraryViewModel::deleteGeneration(const std::string& itemID, std::int64_t generationIndex,
                                        Date expectedCapturedAt) {
  editItem(
      [itemID, generationIndex, expectedCapturedAt,
       sync = cardThumbnailSync()](const LibraryStore& store) {
        return LibraryItemEdit::run(store, itemID, [&] {
          store.deleteGeneration(itemID, generationIndex, expectedCapturedAt);
          sync(store, itemID);
        });
      },
      [this](const LibraryItemEdit::Result& result) {
        if (result.status == Status::saveFailed) {
          setErrorMessage(failureText("世代を削除できません: %@", result.error));
        }
      });
}

void LibraryViewModel::attachVideo(const std::string& itemID, const std::string& generationPath,
                                   RecordedVideo video, const CaptureWidths& widths,
                                   std::function<void(std::optional<std::string> failure)> done) {
  // Read when the video is handed over, not when the job runs, so time spent waiting in the queue
  // does not shift the recorded date.
  const Date recordedAt = services_.clock();
  editItem(
      [itemID, generationPath, video, widths, recordedAt](const LibraryStore& store) {
        return LibraryItemEdit::run(store, itemID, [&] {
          // The data pointer is dereferenced without a check, so the caller must pass a video that
          // has data.
          store.attachVideo(itemID, generationPath, *video.data, video.width, video.viewportHeight,
                            video.durationSeconds, video.fps, recordedAt, widths);
        });
      },
      [done = std::move(done)](const LibraryItemEdit::Result& result) {
        if (!done) return;
        if (result.status == Status::saved) {
          done(std::nullopt);
        } else {
          // The text may be empty when the result carries no error. Callers must test whether
          // there is a value, not whether the text is empty, to recognise a failure. No error
          // message is set here; showing it is left to `done`.
          done(result.error ? ErrorDescription::of(result.error) : std::string());
        }
      });
}

void LibraryViewModel::removeVideo(const std::string& itemID, const std::string& generationPath,
                                   std::int64_t width) {
  editItem(
      [itemID, generationPath, width](const LibraryStore& store) {
        return LibraryItemEdit::run(store, itemID,
                                    [&] { store.removeVideo(itemID, generationPath, width); });
      },
      [this](const LibraryItemEdit::Result& result) {
        if (result.status == Status::saveFailed) {
          setErrorMessage(failureText("動画を削除できません: %@", result.error));
        }
      });
}

// ---- Capture reminders ----

const date::time_zone* LibraryViewModel::reminderTimeZone() const {
  // A time zone supplied by the services wins; otherwise the current one is asked for on each
  // call, so a change of zone applies from the next edit on.
  return services_.calendar ? services_.calendar : TimeZones::current();
}

std::optional<CronSchedule> LibraryViewModel::checkedRule(const std::string& rule,
                                                          const std::string& refusalKey) {
  // Runs on the calling thread, before anything is queued. A refused rule becomes an error message
  // and none, so no exception reaches the callers, which only have to stop. `refusalKey` needs one
  // placeholder for the description.
  try {
    return LibraryReminderOperations::checkedRule(rule, services_.clock(), reminderTimeZone());
  } catch (...) {
    setErrorMessage(failureText(refusalKey, std::current_exception()));
    return std::nullopt;
  }
}

void LibraryViewModel::removeSchedule(const std::string& itemID) {
  editItem(
      [itemID](const LibraryStore& store) {
        return LibraryReminderOperations::removeSchedule(store, itemID);
      },
      [this](const LibraryItemEdit::Result& result) {
        // Stricter than the edits of generations: a record that cannot be read is reported too, as
        // the reminder would otherwise stay without the user knowing.
        if (result.status != Status::saved) {
          setErrorMessage(failureText("リマインダーを解除できません: %@", result.error));
        }
      });
}

void LibraryViewModel::setSchedule(const std::string& itemID, const std::string& rule) {
  const std::optional<CronSchedule> checked = checkedRule(rule, "リマインダーを登録できません: %@");
  if (!checked) return;
  // Rule, time and zone are fixed here, so the schedule is worked out from the moment of the
  // request and the worker never reads the services.
  editItem(
      [itemID, rule = *checked, now = services_.clock(),
       zone = reminderTimeZone()](const LibraryStore& store) {
        return LibraryReminderOperations::setSchedule(store, itemID, rule, now, zone);
      },
      [this](const LibraryItemEdit::Result& result) {
        if (result.status != Status::saved) {
          setErrorMessage(failureText("リマインダーを保存できません: %@", result.error));
        }
      });
}

void LibraryViewModel::bulkRemoveSchedule(std::function<void(ReminderCounts)> done) {
  // The chosen items that have a reminder, as loaded; the first item of each id decides.
  std::unordered_map<std::string, bool> hasSchedule;
  for (const LibraryItem& item : *snapshot_->items()) {
    // try_emplace keeps the entry already there, which is what lets the first item of an id
    // decide.
    hasSchedule.try_emplace(item->id, item->schedule.has_value());
  }
  std::vector<std::string> ids;
  for (const std::string& id : selectedItemIDs_) {
    const auto found = hasSchedule.find(id);
    // Selected ids that are not loaded or have no reminder are left out. If a has a reminder, b
    // has none and c is not loaded, only a is passed on. An empty list still runs, so `done` is
    // called with 0.
    if (found != hasSchedule.end() && found->second) ids.push_back(id);
  }
  editQueue_->enqueue([this, store = *store_, ids, done = std::move(done)] {
    const LibraryReminderOperations::Outcome outcome =
        LibraryReminderOperations::removeSchedules(store, ids);
    return [this, outcome, done] {
      reportReminderFailures(outcome.failures,
                             "リマインダー一括解除: %lld 件の保存に失敗しました。");
      setWarningMessage(
          KVNLocalization::text("リマインダーを %lld 件解除しました。", {outcome.applied}));
      reload();
      if (done) done(ReminderCounts{.applied = outcome.applied});
    };
  });
}

void LibraryViewModel::bulkSetSchedule(const std::string& rule,
                                       std::function<void(ReminderCounts)> done) {
  const std::optional<CronSchedule> checked =
      checkedRule(rule, "リマインダーを一括設定できません: %@");
  if (!checked) {
    // A refused rule queues nothing, so `done` is called right here with zero counts; otherwise
    // the caller would wait for an answer that never comes.
    if (done) done(ReminderCounts{});
    return;
  }
  // A copy of the selection at this moment; later changes to it do not affect the job. Items that
  // already have a reminder are included, unlike in applySiteSchedule.
  std::vector<std::string> ids(selectedItemIDs_.begin(), selectedItemIDs_.end());
  editQueue_->enqueue([this, store = *store_, ids, rule = *checked, now = services_.clock(),
                       zone = reminderTimeZone(), done = std::move(done)] {
    const LibraryReminderOperations::Outcome outcome =
        LibraryReminderOperations::setSchedules(store, ids, rule, now, zone);
    return [this, outcome, done] {
      reportReminderFailures(outcome.failures,
                             "リマインダー一括設定: %lld 件の保存に失敗しました。");
      setWarningMessage(
          KVNLocalization::text("リマインダーを %lld 件に設定しました。", {outcome.applied}));
      reload();
      if (done) done(ReminderCounts{.applied = outcome.applied});
    };
  });
}

void LibraryViewModel::applySiteSchedule(const std::string& domain, const std::string& rule,
                                         std::function<void(ReminderCounts)> done) {
  const std::optional<CronSchedule> checked =
      checkedRule(rule, "サイトリマインダーを登録できません: %@");
  if (!checked) {
    if (done) done(ReminderCounts{});
    return;
  }
  // Taken once and used for the site's record and for its items, so both schedules are reckoned
  // from the same time and zone.
  const Date now = services_.clock();
  const date::time_zone* zone = reminderTimeZone();

  // The site's own record first; the items get the rule even when it cannot be saved. A record
  // that exists but cannot be read is left as it is, never replaced by one holding less.
  std::optional<std::string> siteFailure;
  try {
    // No stored record gives a new one for the domain. A failed read throws instead and goes past
    // the save, which is what keeps an unreadable record from being overwritten.
    std::optional<SiteMetadata> stored = siteStore_->loadSite(domain);
    SiteMetadata site = stored ? std::move(*stored) : SiteMetadata(domain);
    site.schedule = LibraryReminderOperations::freshSchedule(*checked, now, zone, {});
    siteStore_->saveSite(site);
  } catch (...) {
    siteFailure =
        failureText("サイトの撮影リマインダーを保存できません: %@", std::current_exception());
    setErrorMessage(*siteFailure);
  }

  // The site's items without a reminder of their own get the site's, and so do those whose own
  // rule is not valid, which would never remind; the others keep theirs.
  std::vector<std::string> ids;
  std::int64_t skipped = 0;
  const LibrarySnapshot& snapshot = *snapshot_;
  for (std::size_t position = 0; position < snapshot.size(); ++position) {
    // Matches the host exactly as the snapshot holds it, so items of a subdomain are not included
    // unless that is the domain given.
    if (snapshot.facts(position).host != domain) continue;
    const ItemMetadata& item = snapshot.item(position);
    // Having a schedule is not enough, its rule must also still parse. Of five items on the site,
    // two with valid rules, one with an invalid rule and two with none, three get the site's rule
    // and two count as skipped.
    if (item.schedule && CronSchedule::storedReminderRule(item.schedule->rule)) {
      ++skipped;
    } else {
      ids.push_back(item.id);
    }
  }
  editQueue_->enqueue([this, store = *store_, ids, rule = *checked, now, zone, skipped, siteFailure,
                       done = std::move(done)] {
    const LibraryReminderOperations::Outcome outcome =
        LibraryReminderOperations::setSchedules(store, ids, rule, now, zone);
    return [this, outcome, skipped, siteFailure, done] {
      if (outcome.failures > 0) {
        // Both failures stay in view: the site record's and the count of items.
        std::string text = siteFailure ? *siteFailure + "\n" : std::string();
        text += KVNLocalization::text("サイト一括リマインダー: %lld 件の保存に失敗しました。",
                                      {outcome.failures});
        setErrorMessage(std::move(text));
      }
      setWarningMessage(
          skipped > 0
              ? KVNLocalization::text(
                    "サイト一括リマインダー: %lld 件に適用（個別リマインダーあり/対象外で %lld 件スキップ）。",
                    {outcome.applied, skipped})
              : KVNLocalization::text("サイト一括リマインダー: %lld 件に適用。",
                                      {outcome.applied}));
      siteRecordsChanged_.emit();
      reload();
      if (done) done(ReminderCounts{.applied = outcome.applied, .skipped = skipped});
    };
  });
}

void LibraryViewModel::reportReminderFailures(std::int64_t failures,
                                              const std::string& failureKey) {
  // With no failures nothing is set, so a message already on display is not cleared.
  if (failures > 0) setErrorMessage(KVNLocalization::text(failureKey, {failures}));
}

}  // namespace kvn

namespace kvn {

// ---- Background work on the library ----

void LibraryViewModel::enqueueLibraryEdit(LibraryEdit edit) {
  // The edit gets its own copy of the store on the worker, and what it returns is handed to the
  // queue as the step for the main thread, like the closures the other jobs return.
  editQueue_->enqueue([store = *store_, edit = std::move(edit)] { return edit(store); });
}

// Puts records that were read again into the loaded list one by one, without a full reload. The
// card images come resolved with each record, so no disk is read here. It changes loaded items and
// so belongs on the main thread.
void LibraryViewModel::refreshItems(std::vector<RereadRecord> records) {
  for (RereadRecord& reread : records) {
    replaceLoadedItem(std::move(reread.record), std::move(reread.cardImages));
  }
}

}  // namespace kvn
