#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "KVNCaptureKit/Video/FFmpegPtr.hpp"

namespace kvn {

// The one way a video file is opened for reading: an MPEG-4 file read through `io`, a custom I/O
// context on a descriptor we opened ourselves (the caller owns it and keeps it alive), with the
// demuxer limited to the mov/mp4 family, decoding limited to H.264, no protocol but the file's,
// and no other file or URL the movie refers to opened. Only the header is read. Null when FFmpeg
// refuses the file.
namespace FFmpegMPEG4Input {

// The demuxers and the decoder a stored video may be read with.
inline constexpr const char* formatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2";
inline constexpr const char* codecWhitelist = "h264";

AVFormatInputPtr open(AVIOContext* io);

// The movie's one video track: the only video stream that is not an attached picture (cover
// art is stored as a still picture beside the movie, not as a track of it). Null when there is
// none or more than one.
AVStream* movieVideoStream(const AVFormatContext& format);

}  // namespace FFmpegMPEG4Input

}  // namespace kvn
