/*
 * Lets FFmpeg read or write through a file descriptor by way of static callbacks, which get the
 * object back through the opaque pointer. A context gets either the read or the write callback,
 * and seek in both cases. Reading and writing record errno in the object as well as returning
 * FFmpeg's error code; seeking only returns it. The descriptor is not closed here.
 */
#include "KVNCaptureKit/Video/FFmpegDescriptorIO.hpp"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kvn {

namespace {

// FFmpeg's own I/O buffer size; large enough that the muxer and demuxer make few system calls.
constexpr int bufferSize = 64 * 1024;

}  // namespace

FFmpegDescriptorIO::FFmpegDescriptorIO(int descriptor, Direction direction)
    : descriptor_(descriptor) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
  if (buffer == nullptr) return;
  const bool writing = direction == Direction::write;
  // The context keeps `this`, so the object must stay at its address while the context is in use.
  context_ = avio_alloc_context(buffer, bufferSize, writing ? 1 : 0, this,
                                writing ? nullptr : &FFmpegDescriptorIO::readPacket,
                                writing ? &FFmpegDescriptorIO::writePacket : nullptr,
                                &FFmpegDescriptorIO::seek);
  // The context did not take over the buffer, so it is freed here.
  if (context_ == nullptr) av_free(buffer);
}

FFmpegDescriptorIO::~FFmpegDescriptorIO() {
  if (context_ == nullptr) return;
  // The context may have replaced its buffer; free the one it holds now.
  av_freep(&context_->buffer);
  avio_context_free(&context_);
}

int FFmpegDescriptorIO::readPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<FFmpegDescriptorIO*>(opaque);
  for (;;) {
    const ssize_t count = ::read(self->descriptor_, buffer, static_cast<std::size_t>(size));
    if (count > 0) return static_cast<int>(count);
    if (count == 0) return AVERROR_EOF;
    if (errno == EINTR) continue;
    self->lastErrorNumber_ = errno;
    return AVERROR(errno);
  }
}

int FFmpegDescriptorIO::writePacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<FFmpegDescriptorIO*>(opaque);
  int written = 0;
  while (written < size) {
    const ssize_t count =
        ::write(self->descriptor_, buffer + written, static_cast<std::size_t>(size - written));
    if (count > 0) {
      // A short write continues where it stopped: if 40000 of 65536 bytes went out, 25536 remain.
      written += static_cast<int>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A write of 0 bytes makes no progress; it is as much a failure as an error.
    self->lastErrorNumber_ = count < 0 ? errno : EIO;
    return AVERROR(self->lastErrorNumber_);
  }
  return written;
}

std::int64_t FFmpegDescriptorIO::seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<FFmpegDescriptorIO*>(opaque);
  // FFmpeg asks for the size this way; the position must not move.
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat status {};
    if (::fstat(self->descriptor_, &status) != 0) return AVERROR(errno);
    return status.st_size;
  }
  // `lseek` does not know FFmpeg's force flag, so it is masked out.
  const off_t position = ::lseek(self->descriptor_, offset, whence & ~AVSEEK_FORCE);
  if (position < 0) return AVERROR(errno);
  return position;
}

}  // namespace kvn
