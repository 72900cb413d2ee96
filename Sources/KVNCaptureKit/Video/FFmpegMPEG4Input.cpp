/*
 * Opens an MPEG-4 file through a caller-supplied I/O context and picks out its one video stream.
 * The restrictions go onto a fresh format context before avformat_open_input reads any data, and
 * only a successfully opened context reaches the owning pointer.
 */
#include "KVNCaptureKit/Video/FFmpegMPEG4Input.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kvn::FFmpegMPEG4Input {

namespace {

// A movie that names another file or URL (an external data reference) is not followed.
int refuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

AVFormatInputPtr open(AVIOContext* io) {
  // The log level is global to FFmpeg, so this affects the whole process.
  av_log_set_level(AV_LOG_ERROR);
  // Passing a fixed demuxer to avformat_open_input skips FFmpeg's format probing.
  const AVInputFormat* mov = av_find_input_format("mov");
  if (mov == nullptr) return nullptr;
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return nullptr;
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = refuseToOpen;
  // Heap copies, because the format context frees these option strings itself.
  context->format_whitelist = av_strdup(formatWhitelist);
  context->codec_whitelist = av_strdup(codecWhitelist);
  context->protocol_whitelist = av_strdup("file");
  // avformat_open_input frees the context when it fails.
  if (avformat_open_input(&context, "", mov, nullptr) < 0) return nullptr;
  return AVFormatInputPtr(context);
}

// The stream returned belongs to `format` and must not be used after that context is closed.
AVStream* movieVideoStream(const AVFormatContext& format) {
  AVStream* found = nullptr;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    AVStream* stream = format.streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      continue;
    }
    if (found != nullptr) return nullptr;
    found = stream;
  }
  return found;
}

}  // namespace kvn::FFmpegMPEG4Input
