/*
 * Measures an MPEG-4 file through an open descriptor and throws when it is not usable H.264 video.
 * A reader struct holds the descriptor, the size and its own position; two callbacks serve
 * FFmpeg's reads and seeks from it, so the demuxer never needs a path. The measuring runs from
 * cheap to costly: container and track, displayed size against the limits, timing, sample index,
 * and last the decoding of one frame. Decoding consumes packets from the same demuxer, so it comes
 * after everything read from the headers.
 */
#include "KVNCaptureKit/Video/VideoFileProbe.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "KVNCaptureKit/Video/FFmpegMPEG4Input.hpp"
#include "KVNCaptureKit/Video/FFmpegPtr.hpp"
#include "KVNCaptureKit/Video/VideoDisplayOrientation.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicyError.hpp"

namespace kvn {

namespace {

using Error = VideoResourcePolicyError;

// FFmpeg reads through this buffer size; one staging buffer's worth.
constexpr int ioBufferSize = 65536;
// Packets read while looking for the first decodable frame. H.264 from an encoder with
// look-ahead holds back a few dozen frames at most before the first one comes out.
constexpr int maximumPacketsForFirstFrame = 256;

// The state both callbacks share through FFmpeg's opaque pointer. The position is kept here
// because pread leaves the descriptor's own offset alone.
struct DescriptorReader {
  int descriptor = -1;
  std::int64_t size = 0;
  std::int64_t position = 0;
};

// Returns what a single pread gives, which may be less than asked for; only an interrupted call is
// repeated. A file that turns out shorter than the given size ends in AVERROR_EOF as well, since
// FFmpeg expects that code and not 0.
int readPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto& reader = *static_cast<DescriptorReader*>(opaque);
  if (reader.position >= reader.size) return AVERROR_EOF;
  for (;;) {
    const ssize_t count = ::pread(reader.descriptor, buffer, static_cast<size_t>(size),
                                  static_cast<off_t>(reader.position));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    if (count == 0) return AVERROR_EOF;
    reader.position += count;
    return static_cast<int>(count);
  }
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
  auto& reader = *static_cast<DescriptorReader*>(opaque);
  // FFmpeg asks for the size through the seek callback; the position must stay as it is.
  if (whence & AVSEEK_SIZE) return reader.size;
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = reader.position + offset; break;
    case SEEK_END: target = reader.size + offset; break;
    default: return AVERROR(EINVAL);
  }
  // A target beyond the end is accepted; the next read there reports the end of the file.
  if (target < 0) return AVERROR(EINVAL);
  reader.position = target;
  return target;
}

struct IOContextDeleter {
  void operator()(AVIOContext* context) const {
    // The buffer is freed through the context because FFmpeg may have replaced the one it was
    // given, and first because avio_context_free leaves it alone.
    av_freep(&context->buffer);
    avio_context_free(&context);
  }
};

std::unique_ptr<AVIOContext, IOContextDeleter> makeIOContext(DescriptorReader& reader) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
  if (!buffer) throw std::bad_alloc();
  AVIOContext* context =
      avio_alloc_context(buffer, ioBufferSize, 0, &reader, readPacket, nullptr, seekTo);
  if (!context) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  return std::unique_ptr<AVIOContext, IOContextDeleter>(context);
}

AVFormatInputPtr openMPEG4(AVIOContext* io) {
  AVFormatInputPtr format = FFmpegMPEG4Input::open(io);
  if (!format) throw Error(Error::Case::invalidMedia);
  return format;
}

AVStream* onlyVideoStream(const AVFormatContext& format) {
  AVStream* found = FFmpegMPEG4Input::movieVideoStream(format);
  if (!found || found->codecpar->codec_id != AV_CODEC_ID_H264) {
    throw Error(Error::Case::invalidMedia);
  }
  return found;
}

// The coded size as the track's display matrix shows it. A matrix that is not a whole-quarter
// turn, mirrored or not, cannot be shown as the conversion to GIF shows pictures: such a file
// is not one of our videos.
void displayedSize(const AVStream& stream, std::int64_t& width, std::int64_t& height) {
  const auto orientation = VideoDisplayOrientation::ofStream(stream);
  if (!orientation) throw Error(Error::Case::invalidMedia);
  const auto shown = orientation->displayedSize(
      {.width = stream.codecpar->width, .height = stream.codecpar->height});
  width = shown.width;
  height = shown.height;
}

// The track's own duration wins over the container's. It counts in the stream's time base: 1500
// ticks of 1/600 s give 2.5 s. NaN stands for a duration neither of them tells.
double durationSeconds(const AVFormatContext& format, const AVStream& stream) {
  if (stream.duration > 0) return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  if (format.duration > 0) return static_cast<double>(format.duration) / AV_TIME_BASE;
  return std::numeric_limits<double>::quiet_NaN();
}

double framesPerSecond(const AVStream& stream, double duration) {
  if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
    return av_q2d(stream.avg_frame_rate);
  }
  // A NaN duration fails this comparison too, so an unknown duration gives an unknown rate.
  if (stream.nb_frames > 0 && duration > 0) return static_cast<double>(stream.nb_frames) / duration;
  return std::numeric_limits<double>::quiet_NaN();
}

// A file cut short keeps its index when the index comes first; every sample it names must then
// still lie inside the file.
void requireSamplesInsideFile(AVStream& stream, std::int64_t byteSize) {
  const int count = avformat_index_get_entries_count(&stream);
  if (count <= 0) throw Error(Error::Case::invalidMedia);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
    // The size is subtracted from the file's length instead of added to the position, so a huge
    // position cannot overflow. In a file of 1000 bytes, a sample of 200 may start at 800 but not
    // at 801.
    if (!entry || entry->pos < 0 || entry->size < 0 || entry->pos > byteSize - entry->size) {
      throw Error(Error::Case::invalidMedia);
    }
  }
}

void decodeFirstFrame(AVFormatContext& format, const AVStream& stream) {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!decoder) throw Error(Error::Case::invalidMedia);
  AVCodecContextPtr codec(avcodec_alloc_context3(decoder));
  AVPacketPtr packet(av_packet_alloc());
  AVFramePtr frame(av_frame_alloc());
  if (!codec || !packet || !frame) throw std::bad_alloc();
  codec->thread_count = 1;
  // The codec context frees this string itself, so it needs a copy from FFmpeg's allocator.
  codec->codec_whitelist = av_strdup(FFmpegMPEG4Input::codecWhitelist);
  if (avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0) {
    throw Error(Error::Case::invalidMedia);
  }
  // Packets of other streams count towards the limit too.
  for (int packets = 0; packets < maximumPacketsForFirstFrame; ++packets) {
    const int read = av_read_frame(&format, packet.get());
    if (read < 0) {
      // The null packet starts draining: a short video may end while the decoder still holds its
      // first frame back.
      avcodec_send_packet(codec.get(), nullptr);
      if (avcodec_receive_frame(codec.get(), frame.get()) == 0) return;
      break;
    }
    const bool ours = packet->stream_index == stream.index;
    const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) break;
    if (ours && avcodec_receive_frame(codec.get(), frame.get()) == 0) return;
  }
  throw Error(Error::Case::invalidMedia);
}

}  // namespace

VideoMeasurement VideoFileProbe::measure(int descriptor, std::int64_t byteSize,
                                        SizeLimits limits) {
  // The order of declaration matters: the demuxer goes first, then the I/O context it reads
  // through, then the reader the callbacks point to.
  DescriptorReader reader{.descriptor = descriptor, .size = byteSize};
  const auto io = makeIOContext(reader);
  const auto format = openMPEG4(io.get());
  AVStream* stream = onlyVideoStream(*format);

  VideoMeasurement inspection{.byteSize = byteSize};
  displayedSize(*stream, inspection.width, inspection.height);
  if (inspection.width < 1 || inspection.width > limits.maximumWidth || inspection.height < 1 ||
      inspection.height > limits.maximumHeight) {
    throw Error(Error::Case::invalidDimensions);
  }
  inspection.durationSeconds = durationSeconds(*format, *stream);
  inspection.fps = framesPerSecond(*stream, inspection.durationSeconds);
  inspection.frameCount = stream->nb_frames;
  requireSamplesInsideFile(*stream, byteSize);
  decodeFirstFrame(*format, *stream);
  return inspection;
}

}  // namespace kvn
