#include "dvd_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace outside {

namespace {

constexpr double kMaxSoundSeconds = 30.0;    // sound placed further ahead of the pictures is dropped
constexpr double kMaxSilenceSeconds = 10.0;  // a longer gap in the sound means broken time stamps
constexpr std::int64_t kJumpPts = 45000;     // a jump of more than 0.5 s in time stamps
// Sound frames that follow on from the last one within this (2 ms) are laid end to end: the
// stamps' own rounding is far below it, and any real gap or overlap far above.
constexpr std::int64_t kSnapPts = 180;
// Frames after a doubted stamp that wait with it for the next stamp.
constexpr std::size_t kMaxDoubtedFrames = 8;
// How far the sound of a stretch may start before its first picture (a seek, a new VOB file).
constexpr double kSoundLeadSeconds = 5.0;
// How far the pictures may run past sound that fits no stretch before it is taken for the
// sound's own jump and played where it stands. It stays within the second the reader waits
// for sound, so that waiting sound is never replaced by silence.
constexpr double kSoundHoldSeconds = 0.95;
// Sound without any stamp since the clock started: past this much it plays from the first picture.
constexpr double kMaxUntimedSoundSeconds = 1.0;
// A sub-picture whose stamp lies this far behind the newest pictures belongs to a stretch still to come.
constexpr double kSubtitleBehindSeconds = 2.0;
// Pictures without a time stamp wait for a stamped one, which times them, before the clock
// starts: two of a DVD's longest GOPs (NTSC's 18). Past that the title is taken to carry no
// picture stamps, and the first picture starts with the sound.
constexpr std::size_t kMaxUntimedPictures = 36;
constexpr std::size_t kMaxStretches = 256;

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

std::uint8_t Clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The disc's palette (0x00YYCrCb) as the "rrggbb,..." list the sub-picture decoder takes.
std::string PaletteOption(const std::uint32_t (&palette)[16]) {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    const double y = (palette[i] >> 16) & 0xFF, cr = ((palette[i] >> 8) & 0xFF) - 128.0,
                 cb = (palette[i] & 0xFF) - 128.0;
    char entry[8];
    std::snprintf(entry, sizeof entry, "%02x%02x%02x", Clamp8(y + 1.402 * cr),
                  Clamp8(y - 0.344136 * cb - 0.714136 * cr), Clamp8(y + 1.772 * cb));
    if (i) text += ',';
    text += entry;
  }
  return text;
}

AVCodecContext* OpenDecoder(AVCodecID id, AVDictionary** options, int threads = 1) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw DvdError(std::string("No decoder for ") + avcodec_get_name(id) + " is available.");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) throw std::bad_alloc();
  // Slices only: frame threads would hold pictures back and change when they come out.
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(ctx, codec, options) < 0) {
    avcodec_free_context(&ctx);
    throw DvdError(std::string("The ") + avcodec_get_name(id) + " decoder cannot be started.");
  }
  return ctx;
}

}  // namespace

struct TitleDecoder::Codec {
  AVCodecID id = AV_CODEC_ID_NONE;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  bool video = false;
  int threads = 1;

  Codec(AVCodecID codecId, bool isVideo, bool parsed, int threadCount = 1)
      : id(codecId), video(isVideo), threads(threadCount) {
    ctx = OpenDecoder(id, nullptr, threads);
    if (parsed) NewParser();
  }
  ~Codec() {
    if (parser) av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
  void NewParser() {
    if (parser) av_parser_close(parser);
    parser = av_parser_init(id);
    if (!parser) throw DvdError(std::string("No parser for ") + avcodec_get_name(id) + " is available.");
  }
  // A new decoder: a flushed one may keep the overlap of the sound it decoded last, so
  // that what follows a seek would depend on what was read before it.
  void Reset() {
    AVCodecContext* fresh = OpenDecoder(id, nullptr, threads);
    avcodec_free_context(&ctx);
    ctx = fresh;
    if (parser) NewParser();  // parsers have no flush of their own
  }
};

struct TitleDecoder::Subtitle {
  AVSubtitle sub{};
  std::int64_t pts = 0;                  // its stamp
  std::int64_t shownFor = 0;             // 90 kHz from its stamp
  std::int64_t hiddenAfter = INT64_MAX;  // 90 kHz from its stamp
  double start = 0, end = HUGE_VAL;      // on the clock
  ~Subtitle() { avsubtitle_free(&sub); }
};

TitleDecoder::TitleDecoder(const DecoderSettings& settings) : settings_(settings) {
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    throw std::bad_alloc();
  }
  try {
    video_ = std::make_unique<Codec>(AV_CODEC_ID_MPEG2VIDEO, true, true, std::max(1, settings_.videoThreads));
    if (settings_.audioStreamId >= 0) {
      switch (settings_.audioFormat) {
        case AudioFormat::Ac3: audio_ = std::make_unique<Codec>(AV_CODEC_ID_AC3, false, true); break;
        case AudioFormat::Dts: audio_ = std::make_unique<Codec>(AV_CODEC_ID_DTS, false, true); break;
        case AudioFormat::Mpeg1:
        case AudioFormat::Mpeg2Ext: audio_ = std::make_unique<Codec>(AV_CODEC_ID_MP2, false, true); break;
        case AudioFormat::Lpcm: audio_ = std::make_unique<Codec>(AV_CODEC_ID_PCM_DVD, false, false); break;
        default: throw DvdError("The chosen sound stream's format cannot be decoded.");
      }
    }
    if (settings_.subtitleSubstreamId >= 0) {
      AVDictionary* options = nullptr;
      av_dict_set(&options, "palette", PaletteOption(settings_.palette).c_str(), 0);
      try {
        spu_ = OpenDecoder(AV_CODEC_ID_DVD_SUBTITLE, &options);
      } catch (...) {
        av_dict_free(&options);
        throw;
      }
      av_dict_free(&options);
    }
  } catch (...) {
    video_.reset();
    audio_.reset();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    throw;
  }
}

TitleDecoder::~TitleDecoder() {
  for (DecodedPicture& p : pictures_) av_frame_free(&p.frame);
  for (DecodedPicture& p : untimed_) av_frame_free(&p.frame);
  video_.reset();
  audio_.reset();
  avcodec_free_context(&spu_);
  swr_free(&swr_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

void TitleDecoder::Reset() {
  for (DecodedPicture& p : pictures_) av_frame_free(&p.frame);
  pictures_.clear();
  for (DecodedPicture& p : untimed_) av_frame_free(&p.frame);
  untimed_.clear();
  if (video_) video_->Reset();
  if (audio_) audio_->Reset();
  if (spu_) avcodec_flush_buffers(spu_);
  if (swr_) swr_free(&swr_);
  swrFormat_ = -1;
  finished_ = false;
  keyFrameSeen_ = false;
  stretches_.clear();
  stretchBase_ = 0;
  lastPts_ = 0;
  lastDuration_ = lastStart_ = 0;
  unstampedIntra_.reset();
  lastSector_ = 0;
  clock_ = 0;
  sound_.clear();
  head_ = 0;
  taken_ = 0;
  run_.reset();
  runEnd_ = INT64_MIN;
  pending_.clear();
  doubted_.clear();
  nextSoundPts_ = kNoPts;
  spuBuffer_.clear();
  spuSize_ = 0;
  subtitles_.clear();
  waitingSubtitles_.clear();
}

void TitleDecoder::DropFront() {
  av_frame_free(&pictures_.front().frame);
  pictures_.pop_front();
}

void TitleDecoder::Feed(const DvdPayload& p) {
  if (p.streamId == 0xE0) {
    FeedParsed(*video_, p);
  } else if (audio_ && p.streamId == settings_.audioStreamId &&
             (p.streamId != 0xBD || p.substreamId == settings_.audioSubstreamId)) {
    if (audio_->parser) FeedParsed(*audio_, p);
    else Decode(*audio_, Padded(p.data, p.size), static_cast<int>(p.size), p.pts == kNoPts ? AV_NOPTS_VALUE : p.pts,
                p.sector);
  } else if (spu_ && p.streamId == 0xBD && p.substreamId == settings_.subtitleSubstreamId) {
    FeedSubtitle(p);
  }
}

// FFmpeg's parsers and decoders read up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the
// data they are given; a payload that ends at the end of a read would send them past the
// sector buffer. They get a copy with zeroed padding.
const std::uint8_t* TitleDecoder::Padded(const std::uint8_t* data, std::size_t size) {
  padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(padded_.data(), data, size);
  std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return padded_.data();
}

void TitleDecoder::FeedParsed(Codec& codec, const DvdPayload& p) {
  const std::uint8_t* data = Padded(p.data, p.size);
  int left = static_cast<int>(p.size);
  std::int64_t pts = p.pts == kNoPts ? AV_NOPTS_VALUE : p.pts;
  while (left > 0) {
    std::uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(codec.parser, codec.ctx, &out, &outSize, data, left, pts,
                                      AV_NOPTS_VALUE, p.sector);
    if (used < 0) break;
    pts = AV_NOPTS_VALUE;  // the time stamp belongs to the first byte only
    data += used;
    left -= used;
    if (outSize > 0) Decode(codec, out, outSize, codec.parser->pts, codec.parser->pos);
    if (used == 0 && outSize == 0) break;
  }
}

void TitleDecoder::Decode(Codec& codec, const std::uint8_t* data, int size, std::int64_t pts, std::int64_t pos) {
  av_packet_unref(packet_);
  packet_->data = const_cast<std::uint8_t*>(data);
  packet_->size = size;
  packet_->pts = pts;
  packet_->dts = AV_NOPTS_VALUE;
  packet_->pos = pos;
  // A damaged packet is skipped; the decoders resynchronise on the next one.
  if (avcodec_send_packet(codec.ctx, packet_) < 0) return;
  Receive(codec);
}

void TitleDecoder::Drain(Codec& codec) {
  if (codec.parser) {
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(codec.parser, codec.ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1);
    if (outSize > 0) Decode(codec, out, outSize, codec.parser->pts, codec.parser->pos);
  }
  if (avcodec_send_packet(codec.ctx, nullptr) < 0) return;
  Receive(codec);
}

void TitleDecoder::Receive(Codec& codec) {
  while (avcodec_receive_frame(codec.ctx, frame_) == 0) {
    if (codec.video) OnVideoFrame(frame_);
    else OnAudioFrame(frame_);
    av_frame_unref(frame_);
  }
}

void TitleDecoder::Finish() {
  Drain(*video_);
  TimeUntimed(kNoPts);  // no stamp comes for them any more
  if (audio_) Drain(*audio_);
  finished_ = true;  // no pictures come to place what waits for them
  if (!doubted_.empty()) SettleDoubted(kNoPts);
  ResolveSound();
  waitingSubtitles_.clear();
}

void TitleDecoder::OnVideoFrame(AVFrame* frame) {
  // Pictures before the first intra picture refer to pictures that were never read.
  if (!keyFrameSeen_) {
    if (frame->pict_type != AV_PICTURE_TYPE_I) return;
    keyFrameSeen_ = true;
  }
  const AVRational rate = video_->ctx->framerate;
  const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : settings_.nominalFps;
  const double duration = (2.0 + frame->repeat_pict) / (2.0 * fps);
  const std::int64_t pts = frame->best_effort_timestamp;
  const std::uint32_t sector = frame->pkt_pos >= 0 ? static_cast<std::uint32_t>(frame->pkt_pos) : lastSector_;
  lastSector_ = sector;
  FramePtr copy(av_frame_clone(frame));
  if (!copy) throw std::bad_alloc();
  if (stretches_.empty()) {
    // A disc may stamp only some pictures (a raw stream copied into a multiplex stamps only
    // its B-pictures): the first pictures wait for a stamp to time them back from.
    untimed_.push_back({copy.get(), 0, duration, 0, sector});
    copy.release();
    if (pts != AV_NOPTS_VALUE) TimeUntimed(pts);
    else if (untimed_.size() >= kMaxUntimedPictures) TimeUntimed(kNoPts);
    return;
  }
  Place(copy.release(), duration, pts == AV_NOPTS_VALUE ? kNoPts : pts, sector,
        frame->pict_type == AV_PICTURE_TYPE_I);
}

// The pictures held before the clock started, timed back from the last one's stamp (each
// shown for its own duration up to it), or, when none came, from the first sound's.
void TitleDecoder::TimeUntimed(std::int64_t lastPts) {
  if (untimed_.empty()) return;
  const bool guess = lastPts == kNoPts;
  std::int64_t first = 0;
  if (!guess) {
    double before = 0;  // seconds from the first picture to the last
    for (std::size_t i = 0; i + 1 < untimed_.size(); ++i) before += untimed_[i].duration;
    first = lastPts - std::llround(before * 90000.0);
  } else if (!pending_.empty() && pending_.front().chunks.front().pts != kNoPts) {
    first = pending_.front().chunks.front().pts;
  }
  double at = 0;
  while (!untimed_.empty()) {
    const DecodedPicture p = untimed_.front();
    untimed_.pop_front();
    const bool last = untimed_.empty();
    Place(p.frame, p.duration, last && !guess ? lastPts : first + std::llround(at * 90000.0), p.sector, false, guess);
    at += p.duration;
  }
}

void TitleDecoder::Place(AVFrame* frame, double duration, std::int64_t stamp, std::uint32_t sector, bool intra,
                         bool guess) {
  FramePtr copy(frame);
  const std::int64_t expected = lastPts_ + std::llround(lastDuration_ * 90000.0);
  // A stretch begins with a GOP's intra picture. A stamp that jumps on a later picture of a
  // GOP whose intra picture never came (lost to damage where a VOB file begins) is not
  // believed: the picture was decoded against another GOP's, and follows the last one.
  if (stamp != kNoPts && !guess && !intra && !unstampedIntra_ && !stretches_.empty() && !stretches_.back().guessed &&
      std::llabs(stamp - expected) > kJumpPts)
    stamp = kNoPts;
  const bool stamped = stamp != kNoPts;
  const std::int64_t pts = stamped ? stamp : expected;
  double start = clock_;
  if (stretches_.empty()) {
    NewStretch(pts, start, start, guess);
    // No sound had come either: the first that comes sets the clock.
    if (guess && (pending_.empty() || pending_.front().chunks.front().pts == kNoPts))
      stretches_.back().awaitsSound = true;
  } else if (stamped && !guess) {
    // Where the stretch's stamps put the picture: counted pictures follow them within half a
    // picture, so that neither lost pictures nor durations that disagree with the stamps
    // take the pictures away from the sound, which is placed by its stamps.
    const double mapped = static_cast<double>(pts) / 90000.0 + stretches_.back().offset;
    if (stretches_.back().guessed) {
      SetGuessedStretch(pts, start);
    } else if (std::llabs(pts - expected) > kJumpPts) {
      // A new stretch of stamps: the pictures go on without a gap, its sound follows them. It
      // begins with a GOP: where its intra picture came without a stamp, with that picture.
      NewStretch(pts, start, unstampedIntra_.value_or(start), false);
    } else if (std::fabs(mapped - clock_) > lastDuration_ / 2) {
      // Pictures lost: the last one is held over their time, as a player holds it, so the
      // pictures keep the disc's clock. A picture stamped before the last one ended replaces it.
      start = std::max(lastStart_, mapped);
    }
  }
  pictures_.push_back({copy.get(), start, duration, pts, sector});
  copy.release();
  if (stamped && !guess) unstampedIntra_.reset();
  else if (intra) unstampedIntra_ = start;
  clock_ = start + duration;
  lastStart_ = start;
  lastPts_ = pts;
  lastDuration_ = duration;
  Stretch& s = stretches_.back();
  s.endClock = clock_;
  s.endPts = pts + std::llround(duration * 90000.0);
  PlaceWaitingSubtitles(false);
  ResolveSound();
}

void TitleDecoder::NewStretch(std::int64_t pts, double at, double start, bool guessed) {
  // Sound placed from here on belongs to the stretch before, past its last picture: it
  // gives way to the new stretch's own.
  if (!stretches_.empty()) TruncateSound(std::llround(start * settings_.sampleRate));
  Stretch s;
  s.offset = at - static_cast<double>(pts) / 90000.0;
  s.firstClock = s.endClock = start;
  s.firstPts = s.endPts = std::llround((start - s.offset) * 90000.0);
  s.guessed = guessed;
  s.continues = !stretches_.empty() && s.firstPts >= stretches_.back().endPts;
  stretches_.push_back(s);
  // Old stretches are forgotten once no sound waits to be placed against them.
  std::uint64_t keep = NewestStretch();
  if (run_) keep = std::min(keep, run_->stretch);
  for (const PendingRun& r : pending_) keep = std::min(keep, r.after);
  while (stretches_.size() > 1 && (stretchBase_ < keep || stretches_.size() > kMaxStretches)) {
    stretches_.pop_front();
    ++stretchBase_;
  }
  if (run_ && run_->stretch < stretchBase_) run_->stretch = stretchBase_;
  for (PendingRun& r : pending_) r.after = std::max(r.after, stretchBase_);
  PlaceWaitingSubtitles(true);
}

void TitleDecoder::PlaceWaitingSubtitles(bool newStretch) {
  for (std::size_t i = 0; i < waitingSubtitles_.size();) {
    if (PlaceSubtitle(*waitingSubtitles_[i], newStretch)) {
      AddPlacedSubtitle(std::move(waitingSubtitles_[i]));
      waitingSubtitles_.erase(waitingSubtitles_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void TitleDecoder::SetGuessedStretch(std::int64_t pts, double start) {
  Stretch& s = stretches_.back();
  const double offset = start - static_cast<double>(pts) / 90000.0;
  const double delta = offset - s.offset;
  if (std::fabs(delta) > kMaxSilenceSeconds) {  // not the same clock at all
    NewStretch(pts, start, start, false);
    return;
  }
  s.offset = offset;
  s.firstPts = std::llround((s.firstClock - offset) * 90000.0);
  s.guessed = s.awaitsSound = false;
  if (run_ && run_->stretch == NewestStretch() && !run_->own) {
    run_->offset = offset;
    const std::int64_t frames = std::llround(delta * settings_.sampleRate);
    MoveSound(frames);
    if (runEnd_ != INT64_MIN) runEnd_ += frames;
  }
}

void TitleDecoder::OnAudioFrame(AVFrame* frame) {
  if (frame->nb_samples <= 0) return;
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
    av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
  else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
    throw std::bad_alloc();
  const std::int64_t mask = in.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<std::int64_t>(in.u.mask) : -1;
  if (!swr_ || swrFormat_ != frame->format || swrRate_ != frame->sample_rate || swrChannels_ != in.nb_channels ||
      swrLayoutMask_ != mask) {
    swr_free(&swr_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, settings_.sampleRate, &in,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
      av_channel_layout_uninit(&in);
      throw DvdError("The sound cannot be converted to " + std::to_string(settings_.sampleRate) + " Hz stereo.");
    }
    swrFormat_ = frame->format;
    swrRate_ = frame->sample_rate;
    swrChannels_ = in.nb_channels;
    swrLayoutMask_ = mask;
  }
  av_channel_layout_uninit(&in);

  // The resampler keeps the last samples it was given until the sound after them comes, so
  // what it gives now starts that long before this frame's time stamp.
  const std::int64_t held = swr_get_delay(swr_, 90000);
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room <= 0) return;
  converted_.resize(static_cast<std::size_t>(room) * 2);
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(converted_.data());
  const int got = swr_convert(swr_, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  if (got <= 0) return;
  AddSound(frame->pts == AV_NOPTS_VALUE ? kNoPts : frame->pts - held, converted_.data(),
           static_cast<std::size_t>(got));
}

// Sound is placed by its own stamps against the pictures of its own stretch. Frames without
// a stamp follow the frame before them; before the first stamp they wait for it to time them back.
// A stamp that breaks its run's continuity is believed once the next stamp agrees with it.
// FFmpeg's parsers may give a frame the stamp of another: a frame that ends where a packet
// ends gets the next packet's stamp, which then comes twice; and after a gap in the data, the
// frame the parser swallows into the broken one leaves its packet's stamp to the frame after
// it. Taken at their word, both would put a frame of sound out of its place and leave a hole.
void TitleDecoder::AddSound(std::int64_t pts, const std::int16_t* samples, std::size_t frames) {
  // LPCM is whole samples in whole packets: its run breaks by a packet's length or more. A stamp
  // off by less is the multiplexer's: FFmpeg's stamps an LPCM packet with the time of a sample
  // inside it, later than its first. The sound runs on over a later one, and moves to an
  // earlier one, which comes nearer the first sample's time.
  if (settings_.audioFormat == AudioFormat::Lpcm && doubted_.empty() && pts != kNoPts && nextSoundPts_ != kNoPts &&
      std::llabs(pts - nextSoundPts_) < Ticks(frames)) {
    Accept(std::min(pts, nextSoundPts_), samples, frames);
    return;
  }
  if (!doubted_.empty()) {
    if (pts == kNoPts && doubted_.size() < kMaxDoubtedFrames && !finished_) {
      doubted_.push_back({kNoPts, std::vector<std::int16_t>(samples, samples + frames * 2)});
      return;
    }
    SettleDoubted(pts);
  }
  if (pts != kNoPts && nextSoundPts_ != kNoPts && std::llabs(pts - nextSoundPts_) > kSnapPts && !finished_) {
    doubtedFrom_ = nextSoundPts_;
    doubted_.push_back({pts, std::vector<std::int16_t>(samples, samples + frames * 2)});
    return;
  }
  Accept(pts, samples, frames);
}

void TitleDecoder::SettleDoubted(std::int64_t next) {
  std::int64_t length = 0;
  for (const SoundChunk& c : doubted_) length += Ticks(c.samples.size() / 2);
  SoundChunk& first = doubted_.front();
  const auto near = [](std::int64_t a, std::int64_t b) { return std::llabs(a - b) <= kSnapPts; };
  if (next != kNoPts && !near(next, first.pts + length)) {
    if (std::llabs(first.pts - doubtedFrom_) <= kJumpPts && near(next, doubtedFrom_ + length))
      first.pts = doubtedFrom_;  // the run went on: the stamp was the next frame's
    else if (std::llabs(next - (first.pts + length)) <= kJumpPts)
      first.pts = next - length;  // the frames end where the next stamp begins
  }
  std::vector<SoundChunk> doubted;
  doubted.swap(doubted_);
  for (const SoundChunk& c : doubted) Accept(c.pts, c.samples.data(), c.samples.size() / 2);
}

void TitleDecoder::Accept(std::int64_t pts, const std::int16_t* samples, std::size_t frames) {
  if (pts == kNoPts) pts = nextSoundPts_;
  bool starts = false;  // a run of its own: after a jump in the sound's stamps, or the first
  Link link = Link::First;
  if (pts == kNoPts) {
    // Nothing stamped yet since the clock started.
    if (pending_.empty()) pending_.push_back({});
  } else if (!pending_.empty() && pending_.front().chunks.front().pts == kNoPts) {
    // The first stamp: the frames before it end where it begins.
    std::int64_t at = pts;
    auto& chunks = pending_.front().chunks;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
      at -= Ticks(it->samples.size() / 2);
      it->pts = at;
    }
  } else if (nextSoundPts_ == kNoPts) {
    starts = true;
  } else if (std::llabs(pts - nextSoundPts_) > kJumpPts) {
    starts = true;
    link = pts > nextSoundPts_ ? Link::Forward : Link::Backward;
  }
  nextSoundPts_ = pts == kNoPts ? kNoPts : pts + Ticks(frames);
  if (starts) {
    PendingRun r;
    r.link = link;
    if (!pending_.empty()) r.after = pending_.back().after;
    else if (run_) r.after = run_->stretch;
    else r.after = stretchBase_;
    pending_.push_back(std::move(r));
  }
  if (pending_.empty()) {
    PlaceChunk(pts, samples, frames);
  } else {
    pending_.back().chunks.push_back({pts, std::vector<std::int16_t>(samples, samples + frames * 2)});
    // Sound that finds no pictures (a title without any) is not hoarded.
    std::size_t total = 0;
    for (const PendingRun& r : pending_)
      for (const SoundChunk& c : r.chunks) total += c.samples.size() / 2;
    while (total > kMaxSoundSeconds * settings_.sampleRate && pending_.size() + pending_.front().chunks.size() > 2) {
      auto& chunks = pending_.front().chunks;
      total -= chunks.front().samples.size() / 2;
      chunks.erase(chunks.begin());
      if (chunks.empty()) pending_.pop_front();
    }
  }
  ResolveSound();
}

void TitleDecoder::ResolveSound() {
  while (!pending_.empty()) {
    PendingRun& r = pending_.front();
    if (r.chunks.empty()) {
      pending_.pop_front();
      continue;
    }
    if (r.chunks.front().pts == kNoPts) {
      // Without any stamp the sound starts with the pictures, once it is clear none comes.
      std::size_t frames = 0;
      for (const SoundChunk& c : r.chunks) frames += c.samples.size() / 2;
      if (stretches_.empty() && finished_) {  // no pictures to play it with
        pending_.pop_front();
        continue;
      }
      if (stretches_.empty() || (!finished_ && frames < kMaxUntimedSoundSeconds * settings_.sampleRate)) return;
      std::int64_t at = 0;
      for (SoundChunk& c : r.chunks) {
        c.pts = at;
        at += Ticks(c.samples.size() / 2);
      }
      // What follows without a stamp goes on from here; a stamp, when one comes, jumps.
      nextSoundPts_ = at;
      PlaceRun(r, {NewestStretch(), static_cast<double>(SoundEnd()) / settings_.sampleRate, true});
      pending_.pop_front();
      continue;
    }
    std::uint64_t seq = 0;
    switch (StretchFor(r, &seq)) {
      case Fit::Wait: return;
      case Fit::Found: {
        Stretch& s = StretchAt(seq);
        if (s.awaitsSound) {
          // The clock started without a stamp or sound: its first sound starts with the
          // first picture not yet handed out.
          s.offset = static_cast<double>(SoundEnd()) / settings_.sampleRate -
                     static_cast<double>(r.chunks.front().pts) / 90000.0;
          s.awaitsSound = false;
        }
        PlaceRun(r, {seq, s.offset, false});
        break;
      }
      case Fit::Unplaced:
        // The jump was the sound's alone: it goes on where it stands.
        PlaceRun(r, {NewestStretch(),
                     static_cast<double>(SoundEnd()) / settings_.sampleRate -
                         static_cast<double>(r.chunks.front().pts) / 90000.0,
                     true});
        break;
      case Fit::Drop: break;
    }
    pending_.pop_front();
  }
}

// Which stretch a run of sound belongs to: the first, from the one the sound before it
// played with on, whose pictures its stamps fall among (or lead, as sound leads the first
// picture of a VOB file). A jump back in the sound's stamps leaves its stretch.
TitleDecoder::Fit TitleDecoder::StretchFor(PendingRun& r, std::uint64_t* seq) {
  if (stretches_.empty()) return finished_ ? Fit::Drop : Fit::Wait;
  const double pts = static_cast<double>(r.chunks.front().pts) / 90000.0;
  const std::uint64_t newest = NewestStretch();
  // The sound before the clock's first picture is cut at it, however far it leads.
  const auto leads = [&](std::uint64_t k, double at) {
    const Stretch& s = StretchAt(k);
    return k == 0 || s.awaitsSound || at >= s.firstClock - kSoundLeadSeconds;
  };
  const auto fits = [&](std::uint64_t k) {
    const double at = pts + StretchAt(k).offset;
    return leads(k, at) && at < StretchAt(k + 1).firstClock;
  };
  if (r.link != Link::First || newest == stretchBase_) {
    std::uint64_t from = std::max(r.after, stretchBase_);
    if (r.link == Link::Backward) ++from;
    for (std::uint64_t k = from; k < newest; ++k)
      if (fits(k)) {
        *seq = k;
        return Fit::Found;
      }
  }
  if (r.link == Link::Backward && r.after >= newest) {
    // Its pictures have not come yet.
  } else if (const Stretch& s = StretchAt(newest); leads(newest, pts + s.offset)) {
    if (!s.awaitsSound && pts + s.offset >= s.endClock) {
      if (finished_) return Fit::Drop;  // sound past the last picture
      return Fit::Wait;  // until the pictures get there, or a new stretch begins
    }
    *seq = newest;
    return Fit::Found;
  } else if (r.link == Link::First) {
    // The first sound since the clock started, after several stretches: the newest first.
    for (std::uint64_t k = newest; k-- > stretchBase_;)
      if (fits(k)) {
        *seq = k;
        return Fit::Found;
      }
  }
  if (finished_) return Fit::Unplaced;
  const double end = StretchAt(newest).endClock;
  if (r.waitFrom < 0) r.waitFrom = end;
  return end - r.waitFrom > kSoundHoldSeconds ? Fit::Unplaced : Fit::Wait;
}

void TitleDecoder::PlaceRun(PendingRun& r, const SoundRun& placed) {
  run_ = placed;
  runEnd_ = INT64_MIN;
  for (const SoundChunk& c : r.chunks) PlaceChunk(c.pts, c.samples.data(), c.samples.size() / 2);
}

void TitleDecoder::PlaceChunk(std::int64_t pts, const std::int16_t* samples, std::size_t count) {
  if (!run_) return;
  const double rate = settings_.sampleRate;
  const std::int64_t snap = std::llround(static_cast<double>(kSnapPts) * rate / 90000.0);
  const auto frames = static_cast<std::int64_t>(count);
  std::int64_t at = 0;
  std::int64_t until = INT64_MAX;  // where the next stretch's first picture starts
  for (;;) {
    at = std::llround((static_cast<double>(pts) / 90000.0 + run_->offset) * rate);
    if (runEnd_ != INT64_MIN && std::llabs(at - runEnd_) <= snap) at = runEnd_;
    if (run_->own || run_->stretch >= NewestStretch()) break;
    const Stretch& s = StretchAt(run_->stretch);
    const Stretch& next = StretchAt(run_->stretch + 1);
    until = std::llround(next.firstClock * rate);
    if (at < until) break;
    // Past the last picture of its stretch. Where the stamps went on forward (pictures lost
    // in a long damaged stretch) the sound follows the pictures; else it gives way.
    if (next.firstPts < s.endPts) {
      runEnd_ = at + frames;
      return;
    }
    run_ = SoundRun{run_->stretch + 1, next.offset, false};
    runEnd_ = INT64_MIN;
    until = INT64_MAX;
  }
  runEnd_ = at + frames;
  const std::int64_t end = SoundEnd();
  std::int64_t from = end;  // what is placed already, or handed out, stays
  // Where the stamps went on forward over lost pictures, the sound before the stretch's first
  // picture is that of the lost ones: it goes with them.
  if (const Stretch& s = StretchAt(run_->stretch); !run_->own && s.continues)
    from = std::max<std::int64_t>(from, std::llround(s.firstClock * rate));
  const std::int64_t skip = std::clamp<std::int64_t>(from - at, 0, frames);
  std::int64_t last = std::min(at + frames, until);
  at += skip;
  if (at >= last) return;
  if (at > end) {
    const std::int64_t gap = at - end;
    if (gap > std::llround(kMaxSilenceSeconds * rate)) {
      // Stamps that far off are broken: the sound goes on where it stands.
      run_->offset -= static_cast<double>(gap) / rate;
      run_->own = true;
      runEnd_ -= gap;
      at -= gap;
      last -= gap;
    } else {
      sound_.insert(sound_.end(), static_cast<std::size_t>(gap) * 2, 0);  // the disc has no sound here
    }
  }
  // Sound far ahead of the pictures (a title without pictures for a long while) is not hoarded.
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(taken_) + std::llround(kMaxSoundSeconds * rate));
  if (at < last) sound_.insert(sound_.end(), samples + (skip * 2), samples + (skip + last - at) * 2);
  if (head_ > sound_.size() / 2 && head_ > (1u << 16)) {
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void TitleDecoder::TruncateSound(std::int64_t at) {
  const std::int64_t from = std::max<std::int64_t>(at, static_cast<std::int64_t>(taken_));
  if (from >= SoundEnd()) return;
  sound_.resize(head_ + static_cast<std::size_t>(from - static_cast<std::int64_t>(taken_)) * 2);
}

void TitleDecoder::MoveSound(std::int64_t frames) {
  if (frames > 0) {
    sound_.insert(sound_.begin() + static_cast<std::ptrdiff_t>(head_), static_cast<std::size_t>(frames) * 2, 0);
  } else {
    const std::size_t buffered = (sound_.size() - head_) / 2;
    head_ += std::min(static_cast<std::size_t>(-frames), buffered) * 2;
  }
}

std::size_t TitleDecoder::SoundAvailable() const { return (sound_.size() - head_) / 2; }

void TitleDecoder::TakeSound(std::size_t frames, std::vector<std::int16_t>* out) {
  out->assign(frames * 2, 0);
  const std::size_t n = std::min(frames, SoundAvailable());
  if (n) {
    std::memcpy(out->data(), sound_.data() + head_, n * 2 * sizeof(std::int16_t));
    head_ += n * 2;
  }
  taken_ += frames;
}

void TitleDecoder::FeedSubtitle(const DvdPayload& p) {
  // A sub-picture unit may span several packets; only its first carries a time stamp.
  if (!spuBuffer_.empty() && p.pts != kNoPts) spuBuffer_.clear();
  if (spuBuffer_.empty()) {
    if (p.size < 2) return;
    spuSize_ = (static_cast<std::size_t>(p.data[0]) << 8) | p.data[1];
    spuPts_ = p.pts == kNoPts ? lastPts_ : p.pts;
    if (spuSize_ < 4) return;
  }
  spuBuffer_.insert(spuBuffer_.end(), p.data, p.data + p.size);
  if (spuBuffer_.size() < spuSize_) return;
  spuBuffer_.resize(spuSize_ + AV_INPUT_BUFFER_PADDING_SIZE);  // the decoder's padding, zeroed
  std::fill(spuBuffer_.begin() + static_cast<std::ptrdiff_t>(spuSize_), spuBuffer_.end(), 0);

  av_packet_unref(packet_);
  packet_->data = spuBuffer_.data();
  packet_->size = static_cast<int>(spuSize_);
  packet_->pts = spuPts_;
  auto sub = std::make_unique<Subtitle>();
  int got = 0;
  const int rc = avcodec_decode_subtitle2(spu_, &sub->sub, &got, packet_);
  spuBuffer_.clear();
  if (rc < 0 || !got) return;
  sub->pts = spuPts_;
  sub->shownFor = static_cast<std::int64_t>(sub->sub.start_display_time) * 90;
  const std::uint32_t end = sub->sub.end_display_time;
  if (end != 0 && end < 0x7FFFFFFFu) sub->hiddenAfter = static_cast<std::int64_t>(end) * 90;
  if (PlaceSubtitle(*sub, false)) {
    AddPlacedSubtitle(std::move(sub));
  } else {
    waitingSubtitles_.push_back(std::move(sub));
    if (waitingSubtitles_.size() > 16) waitingSubtitles_.pop_front();
  }
}

// A sub-picture comes before its pictures, or a little after the first of them. Against the
// newest stretch, far behind its pictures it belongs to a stretch whose pictures have not
// come yet (a new VOB file that starts its stamps again); ahead of them by more than a jump
// within a stretch, it waits for the pictures to come near, in this stretch or in one whose
// stamps jump ahead (a skipped cell).
bool TitleDecoder::PlaceSubtitle(Subtitle& sub, bool newStretch) {
  if (stretches_.empty()) return false;
  const Stretch& s = stretches_.back();
  const double at = static_cast<double>(sub.pts) / 90000.0 + s.offset;
  const double from = newStretch ? s.firstClock - kSoundLeadSeconds : s.endClock - kSubtitleBehindSeconds;
  if (at < from || at > s.endClock + static_cast<double>(kJumpPts) / 90000.0) return false;
  sub.start = at + static_cast<double>(sub.shownFor) / 90000.0;
  sub.end = sub.hiddenAfter == INT64_MAX ? HUGE_VAL : at + static_cast<double>(sub.hiddenAfter) / 90000.0;
  return true;
}

void TitleDecoder::AddPlacedSubtitle(std::unique_ptr<Subtitle> sub) {
  if (!subtitles_.empty() && subtitles_.back()->end > sub->start) subtitles_.back()->end = sub->start;
  subtitles_.push_back(std::move(sub));
  if (subtitles_.size() > 16) subtitles_.erase(subtitles_.begin());
}

const AVSubtitle* TitleDecoder::SubtitleAt(double clock) const {
  // A picture and a sub-picture stamped alike may reach the clock a rounding apart.
  constexpr double kSameTime = 0.001;
  for (auto it = subtitles_.rbegin(); it != subtitles_.rend(); ++it) {
    const Subtitle& s = **it;
    if (s.start - kSameTime <= clock && clock < s.end - kSameTime) return s.sub.num_rects ? &s.sub : nullptr;
  }
  return nullptr;
}

void CopyPicture(const AVFrame* frame, int width, int height, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                 SwsContext** scaler) {
  const int cw = width / 2, ch = height / 2;
  if ((frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) && frame->width == width &&
      frame->height == height) {
    for (int r = 0; r < height; ++r) std::memcpy(y + r * width, frame->data[0] + r * frame->linesize[0], width);
    for (int r = 0; r < ch; ++r) {
      std::memcpy(u + r * cw, frame->data[1] + r * frame->linesize[1], cw);
      std::memcpy(v + r * cw, frame->data[2] + r * frame->linesize[2], cw);
    }
    return;
  }
  *scaler = sws_getCachedContext(*scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!*scaler) throw DvdError("A picture of the title cannot be converted to the source picture size.");
  std::uint8_t* dst[4] = {y, u, v, nullptr};
  const int stride[4] = {width, cw, cw, 0};
  sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
}

void BurnSubtitle(const AVSubtitle& subtitle, int width, int height, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v) {
  const int cw = width / 2, ch = height / 2;
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* r = subtitle.rects[i];
    if (!r || r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1] || r->w <= 0 || r->h <= 0) continue;
    // The palette in the decoder's ARGB, turned into Y, Cb, Cr and opacity once per rectangle.
    int py[256], pu[256], pv[256], pa[256];
    const std::uint32_t* pal = reinterpret_cast<const std::uint32_t*>(r->data[1]);
    const int colours = std::clamp(r->nb_colors, 0, 256);
    for (int c = 0; c < 256; ++c) {
      const std::uint32_t argb = c < colours ? pal[c] : 0;
      const double R = (argb >> 16) & 0xFF, G = (argb >> 8) & 0xFF, B = argb & 0xFF;
      pa[c] = static_cast<int>(argb >> 24);
      py[c] = Clamp8(0.299 * R + 0.587 * G + 0.114 * B);
      pu[c] = Clamp8(128.0 - 0.168736 * R - 0.331264 * G + 0.5 * B);
      pv[c] = Clamp8(128.0 + 0.5 * R - 0.418688 * G - 0.081312 * B);
    }
    const int x0 = std::max(0, r->x), y0 = std::max(0, r->y);
    const int x1 = std::min(width, r->x + r->w), y1 = std::min(height, r->y + r->h);
    auto index = [&](int px, int py_) { return r->data[0][(py_ - r->y) * r->linesize[0] + (px - r->x)]; };
    for (int py_ = y0; py_ < y1; ++py_)
      for (int px = x0; px < x1; ++px) {
        const int c = index(px, py_), a = pa[c];
        if (!a) continue;
        std::uint8_t& d = y[py_ * width + px];
        d = static_cast<std::uint8_t>((d * (255 - a) + py[c] * a + 127) / 255);
      }
    // Chroma: each sample covers 2x2 pictures elements; blend by their summed opacity.
    for (int cy = y0 / 2; cy < std::min(ch, (y1 + 1) / 2); ++cy)
      for (int cx = x0 / 2; cx < std::min(cw, (x1 + 1) / 2); ++cx) {
        int sa = 0, su = 0, sv = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int px = cx * 2 + dx, py_ = cy * 2 + dy;
            if (px < x0 || px >= x1 || py_ < y0 || py_ >= y1) continue;
            const int c = index(px, py_);
            sa += pa[c];
            su += pa[c] * pu[c];
            sv += pa[c] * pv[c];
          }
        if (!sa) continue;
        std::uint8_t& du = u[cy * cw + cx];
        std::uint8_t& dv = v[cy * cw + cx];
        du = static_cast<std::uint8_t>((du * (1020 - sa) + su + 510) / 1020);
        dv = static_cast<std::uint8_t>((dv * (1020 - sa) + sv + 510) / 1020);
      }
  }
}

}  // namespace outside
