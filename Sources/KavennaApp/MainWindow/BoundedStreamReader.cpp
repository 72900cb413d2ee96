/*
 * Collects a stream into one string through a chain of asynchronous reads, each started by the
 * previous one's completion. The state lives in a shared object held by the pending callback, so
 * the caller need keep nothing alive.
 */
#include "KavennaApp/MainWindow/BoundedStreamReader.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <glibmm/bytes.h>
#include <glibmm/error.h>

namespace kvn::BoundedStreamReader {

namespace {

struct Read {
  Glib::RefPtr<Gio::InputStream> stream;
  std::size_t maximumBytes = 0;
  std::size_t chunkBytes = 0;
  std::string bytes;
  std::function<void(std::optional<std::string>)> done;
};

void readNext(const std::shared_ptr<Read>& read) {
  read->stream->read_bytes_async(read->chunkBytes, [read](Glib::RefPtr<Gio::AsyncResult>& result) {
    Glib::RefPtr<Glib::Bytes> chunk;
    try {
      chunk = read->stream->read_bytes_finish(result);
    } catch (const Glib::Error&) {
      read->done(std::nullopt);
      return;
    }
    gsize size = 0;
    const auto* data = chunk ? static_cast<const char*>(chunk->get_data(size)) : nullptr;
    // An empty chunk marks the end of the stream.
    if (!data || size == 0) {
      read->done(std::move(read->bytes));
      return;
    }
    // Compares with the room left, which cannot wrap because the held size never exceeds the
    // maximum. With a maximum of 10 and 8 held, 2 more bytes fit and 3 end the read with none.
    if (size > read->maximumBytes - read->bytes.size()) {
      read->done(std::nullopt);
      return;
    }
    read->bytes.append(data, size);
    readNext(read);
  });
}

}  // namespace

void readAll(Glib::RefPtr<Gio::InputStream> stream, std::size_t maximumBytes,
             std::size_t chunkBytes, std::function<void(std::optional<std::string>)> done) {
  if (!stream) {
    done(std::nullopt);
    return;
  }
  // A chunk size of zero is raised to 1, since a zero-byte read would look like the end.
  auto read = std::make_shared<Read>(Read{.stream = std::move(stream),
                                          .maximumBytes = maximumBytes,
                                          .chunkBytes = std::max<std::size_t>(1, chunkBytes),
                                          .bytes = {},
                                          .done = std::move(done)});
  readNext(read);
}

}  // namespace kvn::BoundedStreamReader
