#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avio.h>
}

namespace kvn {

// An FFmpeg I/O context on a file descriptor that we opened ourselves, so FFmpeg never opens a
// path of ours: reads, writes and seeks go straight to the descriptor. The descriptor stays the
// caller's; this object frees only the I/O context and its buffer.
class FFmpegDescriptorIO {
 public:
  enum class Direction { read, write };

  // Returns an object whose `context()` is null when FFmpeg cannot allocate one.
  FFmpegDescriptorIO(int descriptor, Direction direction);
  ~FFmpegDescriptorIO();
  FFmpegDescriptorIO(const FFmpegDescriptorIO&) = delete;
  FFmpegDescriptorIO& operator=(const FFmpegDescriptorIO&) = delete;

  AVIOContext* context() const { return context_; }

  // The errno of the last read or write that failed, 0 while none did; FFmpeg itself only sees
  // its own error code.
  int lastErrorNumber() const { return lastErrorNumber_; }

 private:
  static int readPacket(void* opaque, std::uint8_t* buffer, int size);
  static int writePacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  int descriptor_;
  int lastErrorNumber_ = 0;
  AVIOContext* context_ = nullptr;
};

}  // namespace kvn
