#include "KVNCaptureKit/Video/VideoFrameReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/imgutils.h>
}

#include "KVNCaptureKit/Video/FFmpegDescriptorIO.hpp"
#include "KVNCaptureKit/Video/FFmpegPtr.hpp"
#include "KVNCaptureKit/Video/FFmpegMPEG4Input.hpp"
#include "KVNCaptureKit/Video/VideoDisplayOrientation.hpp"

namespace kvn {

namespace {

struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

struct VideoFrameReader::State {
  // Declaration order is destruction order reversed: the descriptor outlives the I/O context,
  // which outlives the demuxer reading through it.
  Descriptor descriptor;
  std::unique_ptr<FFmpegDescriptorIO> io;
  AVFormatInputPtr demuxer;
  AVCodecContextPtr decoder;
  AVStream* stream = nullptr;
  AVPacketPtr packet;
  AVFramePtr decoded;
  AVFramePtr current;
  SwsContextPtr scaler;
  std::int64_t scaledWidth = 0;
  std::int64_t scaledHeight = 0;
  // How the coded pictures are shown.
  VideoDisplayOrientation orientation;
  std::vector<std::uint8_t> coded;
  bool draining = false;
  bool ended = false;
};

bool VideoFrameReader::FrameTime::isAtOrBefore(std::int64_t index, std::int64_t fps) const {
  // ticks × num ÷ den ≤ index ÷ fps, in integers wide enough for any tick count.
  return static_cast<__int128>(ticks) * tickNumerator * fps <=
         static_cast<__int128>(index) * tickDenominator;
}

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->descriptor.value = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (state->descriptor.value < 0) return nullptr;
  struct stat status {};
  if (::fstat(state->descriptor.value, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size < 1)
    return nullptr;

  state->io = std::make_unique<FFmpegDescriptorIO>(state->descriptor.value,
                                                   FFmpegDescriptorIO::Direction::read);
  if (state->io->context() == nullptr) return nullptr;
  state->demuxer = FFmpegMPEG4Input::open(state->io->context());
  if (!state->demuxer) return nullptr;
  AVFormatContext* demuxer = state->demuxer.get();
  // The MPEG-4 header names every stream's codec and size; nothing is decoded to learn them
  // (avformat_find_stream_info would decode frames before the size is checked).

  state->stream = FFmpegMPEG4Input::movieVideoStream(*demuxer);
  if (state->stream == nullptr) return nullptr;
  const AVCodecParameters* parameters = state->stream->codecpar;
  if (parameters->codec_id != AV_CODEC_ID_H264) return nullptr;
  const auto orientation = VideoDisplayOrientation::ofStream(*state->stream);
  if (!orientation) return nullptr;
  state->orientation = *orientation;
  // The limits hold for the picture as shown, as the video checks measure it: a portrait
  // recording coded on its side is as large as its landscape twin.
  const auto shown = orientation->displayedSize(
      {.width = parameters->width, .height = parameters->height});
  if (shown.width < 1 || shown.width > maximumWidth || shown.height < 1 ||
      shown.height > maximumHeight)
    return nullptr;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i)
    if (demuxer->streams[i] != state->stream) demuxer->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return nullptr;
  state->decoder.reset(avcodec_alloc_context3(codec));
  if (!state->decoder || avcodec_parameters_to_context(state->decoder.get(), parameters) < 0)
    return nullptr;
  state->decoder->pkt_timebase = state->stream->time_base;
  AVDictionary* decoderOptions = nullptr;
  av_dict_set(&decoderOptions, "codec_whitelist", FFmpegMPEG4Input::codecWhitelist, 0);
  av_dict_set(&decoderOptions, "threads", "auto", 0);
  // A stream whose frames grow beyond the checked size later on is not decoded either.
  av_dict_set_int(&decoderOptions, "max_pixels", maximumWidth * maximumHeight, 0);
  const int decoderOpened = avcodec_open2(state->decoder.get(), codec, &decoderOptions);
  av_dict_free(&decoderOptions);
  if (decoderOpened < 0) return nullptr;

  state->packet.reset(av_packet_alloc());
  state->decoded.reset(av_frame_alloc());
  state->current.reset(av_frame_alloc());
  if (!state->packet || !state->decoded || !state->current) return nullptr;
  return std::unique_ptr<VideoFrameReader>(new VideoFrameReader(std::move(state)));
}

VideoFrameReader::VideoFrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoFrameReader::~VideoFrameReader() = default;

std::int64_t VideoFrameReader::width() const {
  return state_->orientation
      .displayedSize({.width = state_->stream->codecpar->width,
                      .height = state_->stream->codecpar->height})
      .width;
}
std::int64_t VideoFrameReader::height() const {
  return state_->orientation
      .displayedSize({.width = state_->stream->codecpar->width,
                      .height = state_->stream->codecpar->height})
      .height;
}

std::optional<VideoFrameReader::FrameTime> VideoFrameReader::decodeNextFrame() {
  State& s = *state_;
  av_frame_unref(s.decoded.get());
  while (!s.ended) {
    const int received = avcodec_receive_frame(s.decoder.get(), s.decoded.get());
    if (received >= 0) {
      std::int64_t ticks = s.decoded->best_effort_timestamp;
      if (ticks == AV_NOPTS_VALUE) ticks = s.decoded->pts;
      if (ticks == AV_NOPTS_VALUE) {
        av_frame_unref(s.decoded.get());
        continue;  // a frame without a time cannot be placed
      }
      if (s.stream->start_time != AV_NOPTS_VALUE) ticks -= s.stream->start_time;
      return FrameTime{.ticks = ticks,
                       .tickNumerator = s.stream->time_base.num,
                       .tickDenominator = s.stream->time_base.den};
    }
    if (received == AVERROR_EOF) {
      s.ended = true;
      break;
    }
    if (received != AVERROR(EAGAIN)) {
      // A broken frame: the decoder goes on with the next one.
      continue;
    }
    if (s.draining) {
      s.ended = true;
      break;
    }
    const int read = av_read_frame(s.demuxer.get(), s.packet.get());
    if (read < 0) {
      s.draining = true;
      avcodec_send_packet(s.decoder.get(), nullptr);
      continue;
    }
    if (s.packet->stream_index == s.stream->index) {
      // A packet the decoder refuses is passed over; its frame is missing.
      avcodec_send_packet(s.decoder.get(), s.packet.get());
    }
    av_packet_unref(s.packet.get());
  }
  return std::nullopt;
}

void VideoFrameReader::keepLastFrame() {
  if (state_->decoded->buf[0] == nullptr) return;
  av_frame_unref(state_->current.get());
  av_frame_move_ref(state_->current.get(), state_->decoded.get());
}

bool VideoFrameReader::hasCurrentFrame() const { return state_->current->buf[0] != nullptr; }

bool VideoFrameReader::pixels(std::int64_t width, std::int64_t height,
                              std::vector<std::uint8_t>& rgba) {
  State& s = *state_;
  if (s.orientation.isIdentity()) return scaledPixels(width, height, rgba);
  // Scaled as coded, then arranged as the display matrix shows it.
  const bool sideways = s.orientation.exchangesSides();
  const VideoDisplayOrientation::Size coded{.width = sideways ? height : width,
                                            .height = sideways ? width : height};
  if (width < 1 || height < 1 || !scaledPixels(coded.width, coded.height, s.coded)) return false;
  rgba.resize(static_cast<std::size_t>(width * height * 4));
  s.orientation.arrange(reinterpret_cast<const std::uint32_t*>(s.coded.data()), coded,
                        reinterpret_cast<std::uint32_t*>(rgba.data()));
  return true;
}

bool VideoFrameReader::scaledPixels(std::int64_t width, std::int64_t height,
                                    std::vector<std::uint8_t>& rgba) {
  State& s = *state_;
  const AVFrame* frame = s.current.get();
  if (frame->buf[0] == nullptr || width < 1 || height < 1) return false;
  s.scaler.reset(sws_getCachedContext(s.scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format),
                                      static_cast<int>(width), static_cast<int>(height),
                                      AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
  if (!s.scaler) return false;
  // The matrix the video was encoded with, so colours come back as they went in.
  const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  sws_setColorspaceDetails(s.scaler.get(), sws_getCoefficients(space),
                           frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  rgba.resize(static_cast<std::size_t>(width * height * 4));
  std::uint8_t* destination[] = {rgba.data()};
  const int destinationStride[] = {static_cast<int>(width * 4)};
  const int rows = sws_scale(s.scaler.get(), frame->data, frame->linesize, 0, frame->height,
                             destination, destinationStride);
  return rows == height;
}

}  // namespace kvn
