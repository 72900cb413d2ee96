/*
 * Converts a whole item record to and from JSON and answers questions about its captures. Decoding
 * hands each nested record to that record's own decoder; an error in most fields ends the
 * decoding, while "update" and "schedule" pass through lenientRecord, which turns a refused value
 * into an absent one. The capture questions are answered from the generation list, the waiting
 * date and the schedule, without consulting the summary in `capture`.
 */
#include "KVNCore/Records/ItemMetadata.hpp"

#include <algorithm>

namespace kvn {

namespace {

template <typename Record>
JSON optionalRecord(const std::optional<Record>& value) {
  return value ? value->toJSON() : JSON(nullptr);
}

template <typename Record>
JSON recordArray(const std::vector<Record>& records) {
  // Starts as an explicit array so that an empty list is written as [] and not as null, which a
  // default JSON value would give.
  JSON array = JSON::array();
  for (const auto& record : records) array.push_back(record.toJSON());
  return array;
}

// The update record and the schedule never block reading an item: a value their own decoders
// refuse, or one of the wrong JSON type, is dropped, and the next save writes null in its place.
template <typename Record>
std::optional<Record> lenientRecord(const KVNJSON::JSONObjectReader& reader,
                                    std::string_view key) {
  const JSON* value = reader.present(key);
  if (!value) return std::nullopt;
  try {
    return Record::fromJSON(*value, reader.pathFor(key));
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const JSON::exception&) {
    // The JSON library's own exceptions do not derive from DecodingError, so they need this second
    // handler. Other exceptions, such as a failed allocation, still reach the caller.
    return std::nullopt;
  }
}

}  // namespace

bool ItemMetadata::isCaptureWaiting() const {
  // Either mark is enough, so clearing this date alone leaves the item waiting while its schedule
  // still holds a due reminder.
  if (captureWaitingAt) return true;
  // Only the presence of reminderDueAt counts; it is not compared with the clock here.
  return schedule && schedule->reminderDueAt;
}

std::optional<CaptureGeneration> ItemMetadata::latestSuccessfulGeneration() const {
  // Searches from the end, where new generations are appended. With a success that has a path,
  // then a success without one, then a failure, the first of the three is returned, as a copy.
  for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
    if (it->captureStatus == CaptureStatus::succeeded && it->path) return *it;
  }
  return std::nullopt;
}

std::int64_t ItemMetadata::successfulCaptureCount() const {
  // The path is not checked, so a count above zero does not promise that
  // latestSuccessfulGeneration finds anything.
  return std::count_if(captures.begin(), captures.end(), [](const CaptureGeneration& generation) {
    return generation.captureStatus == CaptureStatus::succeeded;
  });
}

JSON ItemMetadata::toJSON() const {
  return JSON{
      {"schemaVersion", schemaVersion},
      {"id", id},
      {"url", url},
      {"title", title},
      {"description", KVNJSON::optionalValue(description)},
      {"ogImage", KVNJSON::optionalValue(ogImage)},
      {"favicon", KVNJSON::optionalValue(favicon)},
      {"color", KVNJSON::optionalValue(color)},
      {"ogp", optionalRecord(ogp)},
      {"capture", capture.toJSON()},
      {"captures", recordArray(captures)},
      {"tags", recordArray(tags)},
      {"content", optionalRecord(content)},
      {"update", optionalRecord(update)},
      {"schedule", optionalRecord(schedule)},
      {"captureWaitingAt", KVNJSON::encodeOptionalDate(captureWaitingAt)},
  };
}

ItemMetadata ItemMetadata::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  // Every field is read into a named value first, so that the first bad field in document
  // order is the one reported.
  auto schemaVersion = reader.optionalInt("schemaVersion").value_or(currentSchemaVersion);
  auto id = reader.requiredString("id");
  auto url = reader.requiredString("url");
  auto title = reader.requiredString("title");
  auto description = reader.optionalString("description");
  auto ogImage = reader.optionalString("ogImage");
  auto favicon = reader.optionalString("favicon");
  auto color = reader.optionalString("color");
  auto ogp = reader.optional<OGPMetadata>("ogp", OGPMetadata::fromJSON);
  auto capture = reader.required<CaptureSummary>("capture", CaptureSummary::fromJSON);
  auto captures = reader.array<CaptureGeneration>("captures", CaptureGeneration::fromJSON,
                                                  /*required=*/true);
  auto tags = reader.array<ItemTag>("tags", ItemTag::fromJSON, /*required=*/false);
  auto content = reader.optional<ContentMetadata>("content", ContentMetadata::fromJSON);
  // A refused value here does not stop the fields below from being read.
  auto update = lenientRecord<UpdateInfo>(reader, "update");
  auto schedule = lenientRecord<ScheduleInfo>(reader, "schedule");
  auto captureWaitingAt = reader.optionalDate("captureWaitingAt");
  // The locals are moved from, so they must not be read after this point. preservedJSON is not
  // named and takes its default, an empty object.
  return ItemMetadata{.schemaVersion = schemaVersion,
                      .id = std::move(id),
                      .url = std::move(url),
                      .title = std::move(title),
                      .description = std::move(description),
                      .ogImage = std::move(ogImage),
                      .favicon = std::move(favicon),
                      .color = std::move(color),
                      .ogp = std::move(ogp),
                      .capture = std::move(capture),
                      .captures = std::move(captures),
                      .tags = std::move(tags),
                      .content = std::move(content),
                      .update = std::move(update),
                      .schedule = std::move(schedule),
                      .captureWaitingAt = captureWaitingAt};
}

}  // namespace kvn
