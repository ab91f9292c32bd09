// The sound of an encoding run: resampled to the sound encoder's rate and coded in whole
// frames. It belongs to the thread that gives the pictures, which codes each picture's
// sound as the picture is given and, once the pictures before are written, ends each part.
#pragma once

#include <cstdint>
#include <vector>

#include "encoding_session.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace outside {

class SoundCoder {
 public:
  SoundCoder() = default;
  SoundCoder(const SoundCoder&) = delete;
  SoundCoder& operator=(const SoundCoder&) = delete;
  ~SoundCoder() { Free(); }

  // For the whole run: the resampler and the resampled sound not yet coded, which carries
  // over from part to part.
  Status Start(const SessionConfig& config);
  // Each part's encoder: its frames count from the part's start. Where the container plays
  // sound from its first sample (soundFromZero), the encoder's own delay opens the part with
  // its silence, so the encoder is given the sound from that far after the part's first
  // picture on and the sound before is left out: the rest plays in step with the pictures.
  Status OpenPart(bool globalHeader);
  void ClosePart();
  void Free();
  // The part's encoder (for the multiplexer's stream); null between parts.
  const AVCodecContext* Codec() const { return audio_; }

  // One picture's sound (16-bit stereo at the input rate): every whole frame that lies
  // within the pictures given so far is coded; the packets, in the encoder's time base, are
  // appended to *packets. Sound given ahead of its pictures waits, so that a part that ends
  // after this picture can leave it to the next.
  Status Encode(const std::int16_t* sound, std::size_t soundBytes, PacketList* packets);
  // The part's end after the pictures given so far. Its sound runs to the end of its last
  // picture: the encoder is given the sound up to there, then silence for as long as it
  // holds sound back (its filter delay) and to a whole frame, so that a decoder gives out
  // all of it. The sound after the part's end stays for the next part, which starts with
  // it at its first picture; sound still missing then is left out when it comes, so each
  // part's sound stays in step with its pictures. The samples the resampler still holds
  // back at the part's end are reckoned for it from the sound given (ResampledTail). The
  // last part also takes all the sound left, the resampler's included.
  Status EndPart(bool last, PacketList* packets);

 private:
  Status Resample(const std::int16_t* sound, int inSamples);  // null drains the filter
  Status NewResampler(SwrContext** swr) const;
  // Queues the resampled sound from the queue's end up to the run's sample `end` that the
  // resampler holds back for want of the sound after it: a second resampler, given the sound
  // kept in given_ from an input sample on which an output sample falls exactly and then
  // flushed, gives the same samples at the same phase, the last few reckoned from the sound
  // mirrored at its end as the run's last ones are. The resampler's own copies, when they
  // come, are left out.
  Status ResampledTail(std::int64_t end);
  // Leaves the queued sound before the run's sample `sample` out, now or when it comes.
  void DropUntil(std::int64_t sample);
  // Codes whole frames of the queued sound up to the run's sample `end`.
  Status CodeWholeFrames(std::int64_t end, PacketList* packets);
  // Codes one frame: `real` samples from the queue, silence after them.
  Status CodeFrame(int real, PacketList* packets);
  Status Send(AVFrame* frame, PacketList* packets);  // null flushes
  // The run's sample (at the encoder's rate, from the run's first picture) where picture
  // `pictures` starts.
  std::int64_t PictureStart(std::int64_t pictures) const;

  SessionConfig cfg_;
  int sampleFormat_ = -1;  // the encoder's
  AVCodecContext* audio_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;  // resampled sound not yet coded
  std::vector<std::uint8_t*> resampled_;
  int resampledCapacity_ = 0;
  // Positions in samples at the encoder's rate, counted from the run's first picture.
  std::int64_t pictures_ = 0;     // pictures whose sound was given
  std::int64_t queued_ = 0;       // the sample at the front of the queue
  std::int64_t partStart_ = 0;    // the sample at the part's first picture
  std::int64_t lead_ = 0;         // samples of the part's start that its encoder's delay covers
  std::int64_t inputStart_ = 0;   // the sample the part's encoder was given first
  std::int64_t codedInPart_ = 0;  // samples the part's encoder was given: the next frame's time
  std::int64_t skip_ = 0;         // samples still to come that are left out (see Resample)
  // The input and output rates over their greatest common divisor: output sample k*outStep_
  // falls on input sample k*inStep_.
  std::int64_t inStep_ = 1, outStep_ = 1;
  std::vector<std::int16_t> given_;  // the last sound given (stereo), for ResampledTail
  std::int64_t givenEnd_ = 0;        // input samples given over the run
};

}  // namespace outside
