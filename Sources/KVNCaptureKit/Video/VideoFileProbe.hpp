#pragma once

#include <cstdint>

#include "KVNCaptureKit/Video/VideoMeasurement.hpp"

namespace kvn {

// Measures an MPEG-4 file through FFmpeg. FFmpeg never opens anything by path here: it reads the
// descriptor we opened, only the mov/mp4 family of demuxers and the H.264 decoder are allowed,
// and any reference to another file or URL inside the file is refused.
class VideoFileProbe {
 public:
  // Width and height beyond these are refused from the header, before anything is decoded.
  struct SizeLimits {
    std::int64_t maximumWidth = 0;
    std::int64_t maximumHeight = 0;
  };

  // The facts of the file open for reading at `descriptor`, `byteSize` bytes long (read with
  // pread; the descriptor is neither moved nor closed). The displayed size follows the track's
  // display matrix (VideoDisplayOrientation); cover art beside the movie is not a track of it;
  // `byteSize` is copied into the result. The first frame is decoded to prove
  // the track holds H.264 that decodes. Throws VideoResourcePolicyError: invalidMedia when the
  // file does not parse as MPEG-4, does not hold exactly one video track, the track is not
  // H.264, its display matrix is not a whole-quarter turn (mirrored or not), a sample lies
  // beyond the end of the file or the first frame does not decode;
  // invalidDimensions when the displayed size is outside 1 to the limits.
  static VideoMeasurement measure(int descriptor, std::int64_t byteSize, SizeLimits limits);
};

}  // namespace kvn
