#include "KVNCaptureKit/Video/VideoFrameSink.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include "KVNCaptureKit/Video/FFmpegDescriptorIO.hpp"
#include "KVNCaptureKit/Video/FFmpegPtr.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

namespace {

// Sizes and rates beyond these are refused before anything is made: libx264 takes at most
// 16384 pixels a side, and nothing the recorder makes comes near either bound.
constexpr std::int64_t maximumDimension = 8192;
constexpr std::int64_t maximumFPS = 240;

// x264's speed and quality settings. "veryfast" keeps a 1280 × 800 frame well inside the 33 ms
// a frame has at 30 fps, and CRF 20 keeps page text sharp; the file stays small because most
// frames of a scroll video repeat or shift the previous one.
constexpr const char* x264Preset = "veryfast";
constexpr const char* x264ConstantRateFactor = "20";

// Bands of rows converted from BGRA to yuv420p at once, and the fewest rows worth a band.
constexpr int conversionBands = 4;
constexpr int minimumBandRows = 64;

// The first row of band `band` of `bands` over `height` rows; even, so that each band starts on
// a row of the half-height chroma planes.
int bandTop(int band, int bands, int height) {
  return band == bands ? height : (height * band / bands) & ~1;
}

std::string ffmpegMessage(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void check(int code) {
  if (code < 0) throw ScrollVideoRecordError::writeFailed(ffmpegMessage(code));
}

}  // namespace

// The FFmpeg side of a sink: converter, encoder and muxer, used by the worker alone.
class VideoFrameSink::Encoder {
 public:
  // Sets everything up and writes the file's header; false when any step fails.
  bool open(int descriptor, const Format& format, std::int64_t width, std::int64_t height) {
    // FFmpeg and x264 report every file they write or read on standard error; only errors
    // are worth that.
    av_log_set_level(AV_LOG_ERROR);
    io_ = std::make_unique<FFmpegDescriptorIO>(descriptor, FFmpegDescriptorIO::Direction::write);
    if (io_->context() == nullptr) return false;

    AVFormatContext* rawFormat = nullptr;
    if (avformat_alloc_output_context2(&rawFormat, nullptr, "mp4", nullptr) < 0) return false;
    muxer_.reset(rawFormat);
    muxer_->pb = io_->context();
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return false;
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) return false;
    encoder_->width = static_cast<int>(width);
    encoder_->height = static_cast<int>(height);
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = AVRational{1, static_cast<int>(format.fps)};
    encoder_->framerate = AVRational{static_cast<int>(format.fps), 1};
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->colorspace = AVCOL_SPC_BT709;
    encoder_->color_primaries = AVCOL_PRI_BT709;
    encoder_->color_trc = AVCOL_TRC_BT709;
    if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder_->priv_data, "preset", x264Preset, 0);
    av_opt_set(encoder_->priv_data, "crf", x264ConstantRateFactor, 0);
    if (avcodec_open2(encoder_.get(), codec, nullptr) < 0) return false;

    stream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (stream_ == nullptr) return false;
    if (avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) return false;
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;

    // Without a change of height the rows can be converted in bands on threads of their own;
    // at 3840 × 2000 one thread alone needs about half the time a frame has at 60 fps.
    const int bands = format.height == height && height >= conversionBands * minimumBandRows
                          ? conversionBands
                          : 1;
    for (int band = 0; band < bands; ++band) {
      const int top = bandTop(band, bands, static_cast<int>(height));
      const int rows = bandTop(band + 1, bands, static_cast<int>(height)) - top;
      SwsContextPtr converter(sws_getContext(
          static_cast<int>(format.width), bands == 1 ? static_cast<int>(format.height) : rows,
          AV_PIX_FMT_BGRA, encoder_->width, bands == 1 ? encoder_->height : rows,
          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!converter) return false;
      sws_setColorspaceDetails(converter.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
      converters_.push_back(std::move(converter));
    }

    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return false;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = encoder_->width;
    frame_->height = encoder_->height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;

    sourceHeight_ = format.height;
    return avformat_write_header(muxer_.get(), nullptr) >= 0;
  }

  void encode(const std::uint8_t* pixels, std::int64_t stride, std::int64_t index) {
    check(av_frame_make_writable(frame_.get()));
    const int sourceStride[] = {static_cast<int>(stride)};
    const int bands = static_cast<int>(converters_.size());
    const auto convert = [&](int band) {
      const int top = bands == 1 ? 0 : bandTop(band, bands, frame_->height);
      const int rows = bands == 1 ? static_cast<int>(sourceHeight_)
                                  : bandTop(band + 1, bands, frame_->height) - top;
      const std::uint8_t* source[] = {pixels + static_cast<std::size_t>(top * stride)};
      std::uint8_t* destination[] = {frame_->data[0] + top * frame_->linesize[0],
                                     frame_->data[1] + top / 2 * frame_->linesize[1],
                                     frame_->data[2] + top / 2 * frame_->linesize[2]};
      sws_scale(converters_[static_cast<std::size_t>(band)].get(), source, sourceStride, 0, rows,
                destination, frame_->linesize);
    };
    {
      std::vector<std::jthread> helpers;
      for (int band = 1; band < bands; ++band) helpers.emplace_back(convert, band);
      convert(0);
    }
    frame_->pts = index;
    check(avcodec_send_frame(encoder_.get(), frame_.get()));
    writePackets();
  }

  void finish() {
    check(avcodec_send_frame(encoder_.get(), nullptr));
    writePackets();
    check(av_write_trailer(muxer_.get()));
    avio_flush(io_->context());
    if (io_->context()->error < 0) check(io_->context()->error);
  }

 private:
  void writePackets() {
    for (;;) {
      const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      check(received);
      // Every frame lasts one tick of 1 ÷ fps, the last one included, so the file's duration
      // is frames ÷ fps.
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      const int written = av_interleaved_write_frame(muxer_.get(), packet_.get());
      av_packet_unref(packet_.get());
      check(written);
    }
  }

  // Declared first so that it is destroyed last: the muxer writes through it.
  std::unique_ptr<FFmpegDescriptorIO> io_;
  AVFormatOutputPtr muxer_;
  AVCodecContextPtr encoder_;
  AVStream* stream_ = nullptr;
  // One converter for each band of rows, converted at once.
  std::vector<SwsContextPtr> converters_;
  AVFramePtr frame_;
  AVPacketPtr packet_;
  std::int64_t sourceHeight_ = 0;
};

std::unique_ptr<VideoFrameSink> VideoFrameSink::create(const std::filesystem::path& path,
                                                       Format format, std::size_t queueCapacity,
                                                       FrameHook beforeEachFrame) {
  const auto inRange = [](std::int64_t value, std::int64_t maximum) {
    return value >= 1 && value <= maximum;
  };
  if (!inRange(format.width, maximumDimension) || !inRange(format.height, maximumDimension) ||
      !inRange(format.fps, maximumFPS) || queueCapacity < 1)
    throw ScrollVideoRecordError::setupFailed();
  // A one-pixel side has no even size to encode at.
  const std::int64_t width = encodedDimension(format.width);
  const std::int64_t height = encodedDimension(format.height);
  if (width < 2 || height < 2) throw ScrollVideoRecordError::setupFailed();

  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) throw ScrollVideoRecordError::setupFailed();
  auto encoder = std::make_unique<Encoder>();
  if (!encoder->open(descriptor, format, width, height)) {
    encoder.reset();
    ::close(descriptor);
    ::unlink(path.c_str());
    throw ScrollVideoRecordError::setupFailed();
  }
  return std::unique_ptr<VideoFrameSink>(
      new VideoFrameSink(path, descriptor, format, queueCapacity, std::move(encoder),
                         std::move(beforeEachFrame)));
}

VideoFrameSink::VideoFrameSink(std::filesystem::path path, int descriptor, Format format,
                               std::size_t queueCapacity, std::unique_ptr<Encoder> encoder,
                               FrameHook beforeEachFrame)
    : path_(std::move(path)),
      descriptor_(descriptor),
      format_(format),
      encodedWidth_(encodedDimension(format.width)),
      encodedHeight_(encodedDimension(format.height)),
      queueCapacity_(queueCapacity),
      encoder_(std::move(encoder)),
      beforeEachFrame_(std::move(beforeEachFrame)),
      finishedFuture_(finished_.get_future().share()) {
  worker_ = std::thread([this] { run(); });
}

VideoFrameSink::~VideoFrameSink() { cancelWriting(); }

bool VideoFrameSink::isReadyForMoreMediaData() const {
  std::lock_guard lock(mutex_);
  return !failed_ && !finishing_ && !cancelled_ && queue_.size() < queueCapacity_;
}

bool VideoFrameSink::fits(std::size_t size, std::int64_t stride) const {
  const std::int64_t rowBytes = format_.width * 4;
  return stride >= rowBytes &&
         static_cast<std::int64_t>(size) >= stride * (format_.height - 1) + rowBytes;
}

bool VideoFrameSink::accepts(std::int64_t frameIndex) const {
  std::lock_guard lock(mutex_);
  return !failed_ && !finishing_ && !cancelled_ && queue_.size() < queueCapacity_ &&
         frameIndex >= nextIndex_;
}

void VideoFrameSink::push(Frame frame) {
  {
    std::lock_guard lock(mutex_);
    nextIndex_ = frame.index + 1;
    queue_.push_back(std::move(frame));
  }
  wake_.notify_one();
}

bool VideoFrameSink::append(std::span<const std::uint8_t> bgra, std::int64_t stride,
                            std::int64_t frameIndex) {
  if (!fits(bgra.size(), stride) || !accepts(frameIndex)) return false;
  // The copy is made outside the lock, so the worker is never held up by it. It writes every
  // byte, so none is zeroed first.
  const std::int64_t rowBytes = format_.width * 4;
  Frame frame{.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(
                  static_cast<std::size_t>(rowBytes * format_.height)),
              .source = {},
              .index = frameIndex};
  for (std::int64_t y = 0; y < format_.height; ++y)
    std::memcpy(frame.pixels.get() + y * rowBytes, bgra.data() + y * stride,
                static_cast<std::size_t>(rowBytes));
  push(std::move(frame));
  return true;
}

bool VideoFrameSink::append(FrameSource source, std::int64_t frameIndex) {
  if (!source || !accepts(frameIndex)) return false;
  push(Frame{.pixels = nullptr, .source = std::move(source), .index = frameIndex});
  return true;
}

bool VideoFrameSink::hasFailed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::int64_t VideoFrameSink::framesWritten() const {
  std::lock_guard lock(mutex_);
  return framesWritten_;
}

std::shared_future<void> VideoFrameSink::finishWriting() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  return finishedFuture_;
}

void VideoFrameSink::requestStop() {
  {
    std::lock_guard lock(mutex_);
    if (!complete_) cancelled_ = true;
  }
  wake_.notify_one();
}

void VideoFrameSink::cancelWriting() {
  requestStop();
  if (worker_.joinable()) worker_.join();
  abandon();
}

void VideoFrameSink::stopInBackground(std::unique_ptr<VideoFrameSink> sink, ReleaseQueue& releases,
                                      std::function<void()> stopped) {
  if (!sink) return;
  sink->requestStop();
  // The worker cleans up on its own thread; the release queue only waits for it to end, so the
  // caller never does.
  releases.post([sink = std::move(sink), stopped = std::move(stopped)]() mutable {
    sink.reset();
    if (stopped) postToMainContext(std::move(stopped));
  });
}

void VideoFrameSink::run() {
  // Copying and converting frames of a large page keeps a processor busy; the main loop comes
  // first, and a writer that falls behind only makes the recording wait for room.
  BackgroundPriority::lowerCurrentThread();
  for (;;) {
    Frame frame;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return cancelled_ || finishing_ || !queue_.empty(); });
      if (cancelled_ || queue_.empty()) break;
      frame = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      encode(frame);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    std::lock_guard lock(mutex_);
    ++framesWritten_;
  }
  bool cancelled = false;
  {
    std::lock_guard lock(mutex_);
    cancelled = cancelled_;
  }
  if (cancelled) {
    abandon();
    return;
  }
  try {
    encoder_->finish();
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  std::lock_guard lock(mutex_);
  encoder_.reset();
  ::close(std::exchange(descriptor_, -1));
  complete_ = true;
  finished_.set_value();
}

void VideoFrameSink::encode(Frame& frame) {
  if (beforeEachFrame_) beforeEachFrame_(frame.index);
  if (!frame.source) {
    encoder_->encode(frame.pixels.get(), format_.width * 4, frame.index);
    return;
  }
  // The source goes as soon as it has made the pixels, with whatever it held them in.
  const SourcePixels made = std::exchange(frame.source, {})();
  if (made.bytes == nullptr || !fits(made.size, made.stride))
    throw ScrollVideoRecordError::writeFailed();
  encoder_->encode(made.bytes, made.stride, frame.index);
}

void VideoFrameSink::fail(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      failed_ = true;
      queue_.clear();
      encoder_.reset();
      removeFile();
      finished_.set_exception(std::move(error));
      return;
    }
  }
  abandon();
}

void VideoFrameSink::abandon() {
  std::deque<Frame> dropped;
  std::unique_ptr<Encoder> encoder;
  {
    std::lock_guard lock(mutex_);
    if (complete_ || failed_) return;
    failed_ = true;
    dropped.swap(queue_);
    encoder = std::move(encoder_);
  }
  // Only the worker, or the caller once the worker ended, gets here, so the descriptor is
  // nobody else's.
  dropped.clear();
  encoder.reset();
  removeFile();
  finished_.set_exception(std::make_exception_ptr(CancellationError()));
}

void VideoFrameSink::removeFile() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  ::unlink(path_.c_str());
}

}  // namespace kvn
