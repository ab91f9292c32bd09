// The players' decoder buffer (the video buffering verifier of MPEG-1 and MPEG-2) as the
// coded pictures go into the file, and the few edits of coded pictures that keep a stream
// joined from separately coded runs of GOPs inside it.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVPacket;

namespace outside {

// Bits arrive at the peak rate (a constant-rate stream: always at its rate, with stuffing
// where the buffer would overflow; a variable-rate one: while the buffer has room) and each
// picture is taken out whole at its decoding time.
//
// The stream's own model counts exactly: after n pictures, rate x n / picture rate bits
// have arrived (rounded down once, never per picture), so that every vbv_delay written and
// every seam stays true over a two-hour film at 29.97 or 23.976 pictures a second as at 25.
// The encoder's rate control counts each picture's arrival as rate / picture rate truncated
// to whole bits, 0.67 bit short a picture at 29.97; a model of what a rate control believes
// (`RateControlView`) walks that way, so that an encoder instance's own view can be followed.
class DecoderBuffer {
 public:
  struct Params {
    std::int64_t minRate = 0;  // bit/s that arrive at the least (a constant rate: always)
    std::int64_t maxRate = 0;  // the peak rate
    AVRational pictureRate{25, 1};
    double sizeBits = 0;
    bool constantRate = false;  // min == max: vbv_delay carries the fullness
    double bitRate = 0;         // bit/s, for vbv_delay
    bool truncated = false;     // each picture's arrival truncated, as the rate control counts it

    // Bits that arrive at the least and at the peak rate between the decoding of picture n
    // (from the model's start, counted from 0) and the next.
    std::int64_t MinArrival(std::int64_t n) const { return Arrival(minRate, n); }
    std::int64_t MaxArrival(std::int64_t n) const { return Arrival(maxRate, n); }
    // Bits that arrive at `rate` over the first n pictures' time, exactly (rounded down).
    std::int64_t ArrivedOver(std::int64_t rate, std::int64_t n) const;
    // The same buffer as an encoder's rate control counts it.
    Params RateControlView() const {
      Params p = *this;
      p.truncated = true;
      return p;
    }

   private:
    std::int64_t Arrival(std::int64_t rate, std::int64_t n) const;
  };
  // The model of a picture stream of these rates (bit/s), buffer and picture rate.
  static Params For(std::int64_t minRate, std::int64_t maxRate, int bufferBits, AVRational pictureRate);

  DecoderBuffer() = default;
  DecoderBuffer(const Params& p, double fullness) : p_(p), fullness_(fullness) {}

  // The fullness just before the next picture is taken out.
  double Fullness() const { return fullness_; }
  const Params& Parameters() const { return p_; }
  // Pictures taken out since the model started.
  std::int64_t PicturesTaken() const { return taken_; }

  // Whether pictures of these sizes, taken out in turn from the current fullness, are each
  // wholly in the buffer with `margin` bits to spare; the number of the first that is not,
  // or -1. Stuffing the walk would add is allowed for.
  int FirstShortfall(const std::vector<std::int64_t>& pictureBits, double margin) const;

  // Takes out one picture of `bits` and fills for the next; the zero bytes of stuffing a
  // constant-rate stream needs after it so that the buffer does not overflow.
  std::int64_t TakeOut(std::int64_t bits);
  // Zero bytes of stuffing after the picture taken out last: they leave with it.
  void TakeStuffing(std::int64_t bytes) { fullness_ -= 8.0 * static_cast<double>(bytes); }

 private:
  Params p_;
  double fullness_ = 0;
  std::int64_t taken_ = 0;
};

// Edits of one coded picture (an encoder packet: sequence and group headers when it leads
// a group, the picture header, slices, stuffing).
namespace coded {

// Writes a constant-rate picture's vbv_delay for the fullness before it is taken out:
// the time from its picture start code to its decoding, as the buffer model has it.
// False when the packet holds no picture header.
bool SetVbvDelay(AVPacket* packet, double fullnessBits, double bitRate);
// Whether the packet holds a picture header.
bool HasPicture(const AVPacket* packet);

// Moves every group-of-pictures time code of the packet on by `pictures` (counted at the
// rounded picture rate, without dropped frames): a run coded on its own counts from zero.
void ShiftGopTimeCodes(AVPacket* packet, std::int64_t pictures, int roundedRate);

// Appends zero bytes; stuffing before the next start code.
bool AppendStuffing(AVPacket* packet, std::int64_t bytes);
// Puts zero bytes before the packet's first start code: stuffing of the picture before it.
bool PrependStuffing(AVPacket* packet, std::int64_t bytes);
// The zero bytes before the packet's first start code.
std::int64_t LeadingStuffing(const AVPacket* packet);

}  // namespace coded

}  // namespace outside
