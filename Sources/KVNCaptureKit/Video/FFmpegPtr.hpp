#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kvn {

// Owning pointers for FFmpeg's objects, each released with the call FFmpeg provides for it.
// A format context's I/O context is not its to free here: FFmpegDescriptorIO owns that.
struct FFmpegDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using AVCodecContextPtr = std::unique_ptr<AVCodecContext, FFmpegDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, FFmpegDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, FFmpegDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, FFmpegDeleter>;

// An output format context: the muxer's private data and streams, freed without touching `pb`.
struct AVFormatOutputDeleter {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using AVFormatOutputPtr = std::unique_ptr<AVFormatContext, AVFormatOutputDeleter>;

// An opened input format context, closed with avformat_close_input; with a custom I/O
// context (AVFMT_FLAG_CUSTOM_IO) that leaves `pb` alone.
struct AVFormatInputDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputDeleter>;

}  // namespace kvn
