#pragma once

#include <cstdint>
#include <optional>

struct AVStream;

namespace kvn {

// How a video track's display matrix shows its coded pictures: turned by whole quarters, and
// mirrored or not. The video checks measure the displayed size with it and the GIF conversion
// turns the decoded pictures with it, so both see the same picture. A matrix that scales,
// shears or turns by any other angle has no orientation: such a video is refused.
class VideoDisplayOrientation {
 public:
  // The picture as coded.
  VideoDisplayOrientation() = default;

  // The orientation of a display matrix (nine 32-bit numbers in FFmpeg's layout: a b u, c d v,
  // x y w, with a to d in 16.16 fixed point); the coded picture when there is no matrix. None
  // when the matrix is not a whole-quarter turn with or without a mirror. The translation and
  // projection entries are not read: the displayed picture always starts at its top left.
  static std::optional<VideoDisplayOrientation> ofMatrix(const std::int32_t* matrix);
  // The orientation of the stream's display matrix side data; none also for a matrix too short.
  static std::optional<VideoDisplayOrientation> ofStream(const AVStream& stream);

  bool isIdentity() const { return a_ == 1 && b_ == 0 && c_ == 0 && d_ == 1; }
  // True when the displayed picture is the coded one on its side (width and height exchanged).
  bool exchangesSides() const { return a_ == 0; }

  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Size&) const = default;
  };
  Size displayedSize(Size coded) const;

  // Fills `displayed`, `displayedSize(coded)` pixels of 4 bytes each, rows packed, from the
  // coded picture `coded` of that layout.
  void arrange(const std::uint32_t* coded, Size codedSize, std::uint32_t* displayed) const;

 private:
  VideoDisplayOrientation(int a, int b, int c, int d) : a_(a), b_(b), c_(c), d_(d) {}

  // The matrix's linear part, each entry -1, 0 or 1: a coded point (p, q), measured from the
  // picture's centre, is shown at (a·p + c·q, b·p + d·q).
  int a_ = 1;
  int b_ = 0;
  int c_ = 0;
  int d_ = 1;
};

}  // namespace kvn
