// Decoding one title's streams with libavcodec: MPEG-2 pictures on a running clock, the
// chosen sound stream converted to 16-bit stereo at the output rate and placed on that clock
// by its own stamps against the pictures of its own stretch, and the chosen sub-picture stream
// for burning into the pictures, placed the same way.
#pragma once

#include "dvd_demux.h"
#include "dvd_disc.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct AVSubtitle;
struct SwrContext;
struct SwsContext;

namespace outside {

struct DecoderSettings {
  int audioStreamId = -1;     // 0xC0.. for MPEG sound, else 0xBD; -1 no sound
  int audioSubstreamId = -1;  // for private stream 1
  AudioFormat audioFormat = AudioFormat::Unknown;
  int subtitleSubstreamId = -1;  // 0x20..; -1 no subtitle
  std::uint32_t palette[16] = {};
  int sampleRate = 44100;
  double nominalFps = 25.0;
  int videoThreads = 1;  // slice threads of the picture decoder
};

// A decoded picture on the title's clock: it is shown from `start` for `duration` seconds.
struct DecodedPicture {
  AVFrame* frame = nullptr;  // owned
  double start = 0;
  double duration = 0;
  std::int64_t pts = 0;       // 90 kHz, for the sub-pictures
  std::uint32_t sector = 0;   // where the picture's data begins
};

class TitleDecoder {
 public:
  explicit TitleDecoder(const DecoderSettings& settings);
  ~TitleDecoder();
  TitleDecoder(const TitleDecoder&) = delete;
  TitleDecoder& operator=(const TitleDecoder&) = delete;

  void Feed(const DvdPayload& payload);
  // No more data: the parsers and decoders give out what they hold.
  void Finish();
  // Forget everything (after a seek): the next picture starts the clock again.
  void Reset();

  std::deque<DecodedPicture>& Pictures() { return pictures_; }
  void DropFront();

  bool HasSound() const { return settings_.audioStreamId >= 0; }
  bool HasSubtitles() const { return spu_ != nullptr; }
  // Sample frames (one left and one right sample) ready to be taken.
  std::size_t SoundAvailable() const;
  // Takes `frames` sample frames, filling with silence what is not there yet.
  void TakeSound(std::size_t frames, std::vector<std::int16_t>* out);

  // The sub-picture shown at second `clock` of the title's clock, or null.
  const AVSubtitle* SubtitleAt(double clock) const;

 private:
  struct Codec;
  struct Subtitle;
  // A run of pictures whose time stamps follow on from each other: one offset maps its stamps
  // onto the clock. A jump in the stamps (a cell or VOB file that starts them again, a long
  // damaged stretch) starts the next; pictures lost inside one only hold the last picture.
  struct Stretch {
    double offset = 0;      // clock second = pts / 90000 + offset
    double firstClock = 0;  // where its first picture starts
    double endClock = 0;    // where its last picture so far ends
    std::int64_t firstPts = 0, endPts = 0;  // its first picture's stamp; where its last one ends
    // Timed without a stamp: the first stamp that comes sets its offset, and until one does,
    // so may the first sound (`awaitsSound`: none had come when the clock started).
    bool guessed = false;
    bool awaitsSound = false;
    bool continues = false;  // its stamps go on forward from the stretch before (pictures lost)
  };
  // How a run of sound frames follows the sound before it.
  enum class Link { First, Forward, Backward };
  struct SoundChunk {
    std::int64_t pts = kNoPts;  // of its first sample; kNoPts until a stamp times it back
    std::vector<std::int16_t> samples;
  };
  // Sound not yet on the clock: the frames after a jump in the sound's own stamps until
  // pictures of their stretch come, or the frames before the first stamp.
  struct PendingRun {
    Link link = Link::First;
    std::uint64_t after = 0;  // the stretch of the sound before it
    double waitFrom = -1;     // the pictures' end when no stretch fitted it
    std::vector<SoundChunk> chunks;
  };
  // Sound on the clock: the stretch it plays with and the offset that places its stamps,
  // the stretch's own, or its own where no stretch fitted it.
  struct SoundRun {
    std::uint64_t stretch = 0;
    double offset = 0;
    bool own = false;
  };

  // A copy of data followed by the zeroed padding FFmpeg's readers may look into.
  const std::uint8_t* Padded(const std::uint8_t* data, std::size_t size);
  void FeedParsed(Codec& codec, const DvdPayload& payload);
  void Decode(Codec& codec, const std::uint8_t* data, int size, std::int64_t pts, std::int64_t pos);
  void Drain(Codec& codec);
  void Receive(Codec& codec);  // every frame the decoder has ready
  void OnVideoFrame(AVFrame* frame);
  void TimeUntimed(std::int64_t lastPts);
  // Puts a picture on the clock; kNoPts: it follows the last one. `guess`: the stamp is ours.
  void Place(AVFrame* copy, double duration, std::int64_t pts, std::uint32_t sector, bool intra,
             bool guess = false);
  // A stretch whose stamp `pts` lies at clock second `at`, and whose first picture starts at `start`.
  void NewStretch(std::int64_t pts, double at, double start, bool guessed);
  // The first stamp of a stretch timed without one: it decides, and the sound moves with it.
  void SetGuessedStretch(std::int64_t pts, double start);
  Stretch& StretchAt(std::uint64_t seq) { return stretches_[static_cast<std::size_t>(seq - stretchBase_)]; }
  std::uint64_t NewestStretch() const { return stretchBase_ + stretches_.size() - 1; }

  void OnAudioFrame(AVFrame* frame);
  void AddSound(std::int64_t pts, const std::int16_t* samples, std::size_t frames);
  void Accept(std::int64_t pts, const std::int16_t* samples, std::size_t frames);
  // Times the doubted frames by the stamp that comes after them, and takes them.
  void SettleDoubted(std::int64_t next);
  // Puts pending runs on the clock as far as their stretches are known.
  void ResolveSound();
  enum class Fit { Wait, Found, Unplaced, Drop };
  Fit StretchFor(PendingRun& run, std::uint64_t* seq);
  void PlaceRun(PendingRun& run, const SoundRun& placed);
  void PlaceChunk(std::int64_t pts, const std::int16_t* samples, std::size_t count);
  // The time `frames` sample frames last, in 90 kHz ticks.
  std::int64_t Ticks(std::size_t frames) const {
    return std::llround(static_cast<double>(frames) * 90000.0 / settings_.sampleRate);
  }
  // Sample-frame index just past the sound on the clock.
  std::int64_t SoundEnd() const { return static_cast<std::int64_t>(taken_ + (sound_.size() - head_) / 2); }
  // Removes the sound placed from sample-frame index `at` on.
  void TruncateSound(std::int64_t at);
  // Moves the sound not yet taken later (frames > 0, silence before it) or earlier.
  void MoveSound(std::int64_t frames);

  void FeedSubtitle(const DvdPayload& payload);
  // Puts a decoded sub-picture on the clock when its stretch is known.
  bool PlaceSubtitle(Subtitle& sub, bool newStretch);
  void PlaceWaitingSubtitles(bool newStretch);
  void AddPlacedSubtitle(std::unique_ptr<Subtitle> sub);

  DecoderSettings settings_;
  std::unique_ptr<Codec> video_;
  std::unique_ptr<Codec> audio_;
  AVCodecContext* spu_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* swr_ = nullptr;
  std::int64_t swrLayoutMask_ = 0;
  int swrChannels_ = 0, swrFormat_ = -1, swrRate_ = 0;
  bool finished_ = false;

  std::deque<DecodedPicture> pictures_;
  // Pictures decoded before the first stamped one, not yet on the clock.
  std::deque<DecodedPicture> untimed_;
  bool keyFrameSeen_ = false;
  std::deque<Stretch> stretches_;
  std::uint64_t stretchBase_ = 0;  // the number of stretches_.front() since the clock started
  std::int64_t lastPts_ = 0;
  double lastDuration_ = 0;
  double lastStart_ = 0;
  std::optional<double> unstampedIntra_;  // where an intra picture without a stamp began, since the last stamp
  std::uint32_t lastSector_ = 0;
  double clock_ = 0;

  // Sound on the clock: interleaved stereo samples from sample frame `taken_` on; head_ is
  // the first one not yet taken.
  std::vector<std::int16_t> sound_;
  std::vector<std::int16_t> converted_;
  std::size_t head_ = 0;
  std::uint64_t taken_ = 0;  // sample frames handed out since the clock started
  std::optional<SoundRun> run_;
  std::int64_t runEnd_ = INT64_MIN;  // where the run's last frame ended, cut or not
  std::deque<PendingRun> pending_;
  std::int64_t nextSoundPts_ = INT64_MIN;  // where the last sound frame ended
  // Frames whose first one's stamp breaks the run's continuity, waiting for the next stamp;
  // doubtedFrom_ is where the run would have gone on.
  std::vector<SoundChunk> doubted_;
  std::int64_t doubtedFrom_ = 0;

  std::vector<std::uint8_t> padded_;
  std::vector<std::uint8_t> spuBuffer_;
  std::size_t spuSize_ = 0;
  std::int64_t spuPts_ = INT64_MIN;
  std::vector<std::unique_ptr<Subtitle>> subtitles_;  // on the clock
  std::deque<std::unique_ptr<Subtitle>> waitingSubtitles_;  // for their stretch or its pictures to come
};

// Copies (or scales, when the decoded size or format differs) a picture into caller planes
// of width x height, Y then U and V at half size. `scaler` caches the scaling context.
void CopyPicture(const AVFrame* frame, int width, int height, std::uint8_t* y, std::uint8_t* u,
                 std::uint8_t* v, SwsContext** scaler);

// Blends a decoded sub-picture onto the planes.
void BurnSubtitle(const AVSubtitle& subtitle, int width, int height, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);

}  // namespace outside
