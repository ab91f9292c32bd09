// The title decoder's clock on streams coded here: MPEG-2 pictures from libavcodec's coder
// (GOPs of I P B B ..., as a raw stream copied into a DVD multiplex has them) and LPCM sound
// whose every sample says where in the stream it was, so that where the sound starts
// against the first picture is read off to the sample.
#include "dvd_decode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

using namespace outside;

namespace {

constexpr std::int64_t kFirstPts = 45000;  // the first picture's time stamp, 0.5 s
constexpr int kSoundRate = 48000;

enum class Standard { Pal, Ntsc, Film };  // Film: 23.976 pictures a second soft-telecined to 29.97
enum class Stamps { Every, BOnly, None };

const char* Name(Standard s) { return s == Standard::Pal ? "PAL" : s == Standard::Ntsc ? "NTSC" : "film"; }
const char* Name(Stamps s) { return s == Stamps::Every ? "every picture" : s == Stamps::BOnly ? "B-pictures" : "none"; }

struct CodedPicture {
  std::vector<std::uint8_t> data;
  int type = 0;   // 1 I, 2 P, 3 B
  int shown = 0;  // place in showing order
};

// A picture stream in decoding order, and each shown picture's true time stamp.
struct Video {
  std::vector<CodedPicture> pictures;
  std::vector<std::int64_t> times;  // 90 kHz, in showing order
  std::vector<double> durations;    // seconds, in showing order
};

// Where the next start code after `from` begins, or the size.
std::size_t StartCode(const std::vector<std::uint8_t>& d, std::size_t from) {
  for (std::size_t i = from; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  return d.size();
}

// Soft telecine as film on an NTSC DVD has it: a 29.97 sequence that is not progressive, and
// every other picture shown for three fields (repeat_first_field).
void Telecine(CodedPicture& p) {
  auto& d = p.data;
  for (std::size_t i = StartCode(d, 0); i + 8 < d.size(); i = StartCode(d, i + 3)) {
    if (d[i + 3] == 0xB3) d[i + 7] = static_cast<std::uint8_t>((d[i + 7] & 0xF0) | 4);  // frame rate 30000/1001
    if (d[i + 3] == 0xB5 && d[i + 4] >> 4 == 1) d[i + 5] &= static_cast<std::uint8_t>(~0x08);  // progressive_sequence
    if (d[i + 3] == 0xB5 && d[i + 4] >> 4 == 8 && p.shown % 2 == 0) d[i + 7] |= 0x02;  // repeat_first_field
  }
}

Video Code(Standard standard, int count, int variant = 0) {
  av_log_set_level(AV_LOG_QUIET);  // the damaged streams' complaints
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  EXPECT_TRUE(codec);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  const AVRational rate = standard == Standard::Pal ? AVRational{25, 1}
                          : standard == Standard::Ntsc ? AVRational{30000, 1001}
                                                       : AVRational{24000, 1001};
  ctx->width = 128;
  ctx->height = 96;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = av_inv_q(rate);
  ctx->framerate = rate;
  ctx->gop_size = 12;
  ctx->max_b_frames = 2;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 4;
  EXPECT_GE(avcodec_open2(ctx, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = ctx->width;
  frame->height = ctx->height;
  EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
  AVPacket* packet = av_packet_alloc();
  Video video;
  auto receive = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      CodedPicture p;
      p.data.assign(packet->data, packet->data + packet->size);
      p.shown = static_cast<int>(packet->pts);
      for (std::size_t i = StartCode(p.data, 0); i + 5 < p.data.size(); i = StartCode(p.data, i + 3))
        if (p.data[i + 3] == 0) {
          p.type = (p.data[i + 5] >> 3) & 7;
          break;
        }
      if (standard == Standard::Film) Telecine(p);
      video.pictures.push_back(std::move(p));
      av_packet_unref(packet);
    }
  };
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(av_frame_make_writable(frame), 0);
    for (int y = 0; y < ctx->height; ++y)
      for (int x = 0; x < ctx->width; ++x)
        frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x * 2 + y + i * 9 + variant * 60);
    for (int c = 1; c <= 2; ++c)
      for (int y = 0; y < ctx->height / 2; ++y)
        std::fill_n(frame->data[c] + y * frame->linesize[c], ctx->width / 2, static_cast<std::uint8_t>(128 + c * i));
    frame->pts = i;
    EXPECT_GE(avcodec_send_frame(ctx, frame), 0);
    receive();
  }
  avcodec_send_frame(ctx, nullptr);
  receive();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);

  const double fps = standard == Standard::Pal ? 25.0 : 30000.0 / 1001;
  double at = 0;
  for (int k = 0; k < count; ++k) {
    video.times.push_back(kFirstPts + std::llround(at * 90000));
    video.durations.push_back((standard == Standard::Film && k % 2 == 0 ? 3.0 : 2.0) / (2 * fps));
    at += video.durations.back();
  }
  return video;
}

// Sound sample frame i of stretch `mark`: the left sample counts, the right names the stretch.
std::int16_t Left(std::int64_t i) { return static_cast<std::int16_t>(1000 + i % 20000); }
std::int16_t Right(std::int64_t i, int mark) { return static_cast<std::int16_t>(1 + mark * 100 + i / 20000); }

struct Heard {
  int mark = -1;        // -1: silence
  std::int64_t index = 0;
};
Heard Read(const std::int16_t* lr) {
  if (lr[0] == 0 && lr[1] == 0) return {};
  return {(lr[1] - 1) / 100, ((lr[1] - 1) % 100) * 20000 + lr[0] - 1000};
}

// A stretch of 48 kHz LPCM stereo from time stamp `start` on, in packets of 10 ms.
struct Sound {
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::int64_t> pts;  // kNoPts where a packet carries none
  std::int64_t start = 0;
  std::int64_t late = 0;  // how far behind its time the multiplex puts it
  std::int64_t Time(std::size_t i) const { return start + static_cast<std::int64_t>(i) * 900; }
};

Sound MakeSound(std::int64_t start, double seconds, int mark) {
  Sound s;
  s.start = start;
  const std::int64_t frames = std::llround(seconds * kSoundRate);
  for (std::int64_t first = 0; first < frames; first += 480) {
    std::vector<std::uint8_t> p = {0x00, 0x01, 0x80};  // 16 bits, 48 kHz, two channels
    for (std::int64_t i = first; i < first + 480; ++i)
      for (std::int16_t v : {Left(i), Right(i, mark)}) {
        p.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        p.push_back(static_cast<std::uint8_t>(v));
      }
    s.packets.push_back(std::move(p));
    s.pts.push_back(start + first * 90000 / kSoundRate);
  }
  return s;
}

// A sub-picture unit: a 2x2 opaque box shown from its stamp for `ticks` (90 kHz), a multiple
// of 1024.
std::vector<std::uint8_t> SubPicture(std::int64_t ticks) {
  const auto delay = static_cast<std::uint16_t>(ticks / 1024);
  std::vector<std::uint8_t> u = {0, 0, 0, 0,
                                 0x90, 0x90,  // each field's line: two pixels of colour 1
                                 // shown at once: start, colours, contrast, area 0-1 x 0-1, lines
                                 0, 0, 0, 30, 0x01, 0x03, 0x00, 0x10, 0x04, 0x00, 0xF0, 0x05, 0x00, 0x00, 0x01, 0x00,
                                 0x00, 0x01, 0x06, 0x00, 0x04, 0x00, 0x05, 0xFF,
                                 // hidden after the delay
                                 static_cast<std::uint8_t>(delay >> 8), static_cast<std::uint8_t>(delay), 0, 30, 0x02,
                                 0xFF};
  u[0] = static_cast<std::uint8_t>(u.size() >> 8);
  u[1] = static_cast<std::uint8_t>(u.size());
  u[3] = 6;  // the first control sequence
  return u;
}

// Sub-pictures of a stretch: each box's stamp and how long it shows, its packet sent `ahead`
// of its time as a multiplex does.
struct Boxes {
  std::vector<std::pair<std::int64_t, std::int64_t>> boxes;
  std::int64_t ahead = 45000;
};

DecoderSettings Settings(Standard standard) {
  DecoderSettings s;
  s.audioStreamId = 0xBD;
  s.audioSubstreamId = 0xA0;
  s.audioFormat = AudioFormat::Lpcm;
  s.sampleRate = kSoundRate;
  s.nominalFps = standard == Standard::Pal ? 25.0 : 30000.0 / 1001;
  return s;
}

// What the stream loses or lacks on its way, in decoding order: pictures and sound packets
// gone in a damaged stretch, and stamps that are not there.
struct Losses {
  std::size_t picturesFrom = 0, picturesTo = 0;  // pictures lost
  std::int64_t soundFrom = 0, soundTo = 0;       // sound packets whose time falls here lost
  std::size_t unstampedPictures = 0;             // the first pictures carry no stamp
  std::size_t unstampedSound = 0;                // nor the first sound packets fed
  // The sound packet of this time carries the stamp of another, as FFmpeg's parsers may give it.
  std::int64_t misstampedAt = INT64_MIN, misstampedBy = 0;
  // Each sound packet's stamp ahead of its first sample by up to 9 ms, the time of a sample
  // inside it, as FFmpeg's multiplexer stamps LPCM.
  bool stampsInside = false;
};

// Feeds pictures [from, to) of the decoding order and the sound packets that a multiplex puts
// among them: each where its time stamp falls, the pictures by their decoding time.
void Feed(TitleDecoder& decoder, const Video& video, const Sound& sound, Stamps stamps, std::size_t from = 0,
          std::size_t to = SIZE_MAX, std::int64_t soundFrom = INT64_MIN, const Losses& losses = {},
          const Boxes& boxes = {}) {
  to = std::min(to, video.pictures.size());
  std::size_t s = 0, fed = 0, b = 0;
  const auto feedBoxes = [&](std::int64_t until) {
    for (; b < boxes.boxes.size() && boxes.boxes[b].first - boxes.ahead <= until; ++b) {
      const auto unit = SubPicture(boxes.boxes[b].second);
      decoder.Feed({0xBD, 0x20, boxes.boxes[b].first, unit.data(), unit.size(), 0});
    }
  };
  while (s < sound.pts.size() && sound.Time(s) < soundFrom) ++s;
  const auto feedSound = [&](std::size_t k) {
    if (sound.Time(k) >= losses.soundFrom && sound.Time(k) < losses.soundTo) return;
    std::int64_t pts = fed++ < losses.unstampedSound ? kNoPts : sound.pts[k];
    if (sound.Time(k) == losses.misstampedAt) pts += losses.misstampedBy;
    if (losses.stampsInside && pts != kNoPts) pts += static_cast<std::int64_t>(k * 7 % 10) * 90;
    decoder.Feed({0xBD, 0xA0, pts, sound.packets[k].data(), sound.packets[k].size(), 0});
  };
  for (std::size_t i = from; i < to; ++i) {
    const CodedPicture& p = video.pictures[i];
    // Decoded a picture before the first one after it in showing order is shown.
    const std::int64_t decodeTime = video.times[std::min<std::size_t>(i, video.times.size() - 1)] - 3600;
    for (; s < sound.pts.size() && sound.Time(s) + sound.late <= decodeTime; ++s) feedSound(s);
    feedBoxes(decodeTime);
    if (i >= losses.picturesFrom && i < losses.picturesTo) continue;
    const bool stamped = i >= losses.unstampedPictures &&
                         (stamps == Stamps::Every || (stamps == Stamps::BOnly && p.type == 3));
    decoder.Feed({0xE0, -1, stamped ? video.times[p.shown] : kNoPts, p.data.data(), p.data.size(),
                  static_cast<std::uint32_t>(i)});
  }
  const std::int64_t soundEnd = to < video.pictures.size() ? video.times[to] : INT64_MAX;
  for (; s < sound.pts.size() && sound.Time(s) < soundEnd; ++s) feedSound(s);
  feedBoxes(INT64_MAX);
}

std::vector<std::int16_t> Take(TitleDecoder& decoder, double seconds) {
  std::vector<std::int16_t> out;
  decoder.TakeSound(static_cast<std::size_t>(seconds * kSoundRate), &out);
  return out;
}

// Where the sound starts against the first picture: the first sample frame handed out that is
// not silence, and what it is.
struct SoundStart {
  std::size_t at = 0;  // sample frames of silence before it
  Heard heard;
  bool unbroken = false;  // every frame from there on follows the one before it
};

SoundStart Start(const std::vector<std::int16_t>& sound) {
  SoundStart s;
  const std::size_t frames = sound.size() / 2;
  while (s.at < frames && Read(&sound[2 * s.at]).mark < 0) ++s.at;
  if (s.at == frames) return s;
  s.heard = Read(&sound[2 * s.at]);
  s.unbroken = true;
  for (std::size_t i = s.at; i < frames; ++i) {
    const Heard h = Read(&sound[2 * i]);
    if (h.mark != s.heard.mark || h.index != s.heard.index + static_cast<std::int64_t>(i - s.at)) {
      s.unbroken = false;
      break;
    }
  }
  return s;
}

// The sample frame at which a time stamp falls in a stretch that starts at `start`.
std::int64_t FrameAt(std::int64_t pts, std::int64_t start) {
  return std::llround(static_cast<double>(pts - start) * kSoundRate / 90000.0);
}

struct Case {
  Standard standard;
  double lead;  // seconds the sound starts before the first picture (negative: after it)
};

TEST(DvdDecodeTiming, TheFirstPictureIsTimedFromTheNextStampAndItsSoundStartsWithIt) {
  const Case cases[] = {{Standard::Pal, 0.12}, {Standard::Pal, -0.04}, {Standard::Ntsc, 0.0},
                        {Standard::Ntsc, -0.04}, {Standard::Film, 0.1}, {Standard::Film, -0.03}};
  for (const Case& c : cases) {
    const Video video = Code(c.standard, 40);
    const Sound stamped = MakeSound(kFirstPts - std::llround(c.lead * 90000), 2.0, 0);
    // As AC-3 frames come: a stamp on the first of several, and the multiplex putting the
    // sound 0.1 s behind the pictures, so that the first picture comes before the sound at it.
    Sound sparse = stamped;
    for (std::size_t i = 0; i < sparse.pts.size(); ++i)
      if (i % 4) sparse.pts[i] = kNoPts;
    sparse.late = 9000;
    for (int run = 0; run < 4; ++run) {
      const Stamps stamps = run % 2 ? Stamps::BOnly : Stamps::Every;
      const Sound& sound = run < 2 ? stamped : sparse;
      SCOPED_TRACE(std::string(Name(c.standard)) + ", sound ahead by " + std::to_string(c.lead) + " s, stamped: " +
                   Name(stamps) + (run < 2 ? "" : ", the sound's every fourth packet, late"));
      TitleDecoder decoder(Settings(c.standard));
      Feed(decoder, video, sound, stamps);
      decoder.Finish();
      auto& pictures = decoder.Pictures();
      ASSERT_EQ(pictures.size(), video.times.size());
      // Soft-telecined pictures last 4504.5 ticks of 90 kHz: stamps are a tick apart from the truth.
      const std::int64_t tick = c.standard == Standard::Film ? 1 : 0;
      EXPECT_NEAR(pictures[0].pts, video.times[0], tick) << "the first picture's time";
      double at = 0;
      for (std::size_t k = 0; k < pictures.size(); ++k) {
        EXPECT_NEAR(pictures[k].pts, video.times[k], tick) << "picture " << k;
        EXPECT_NEAR(pictures[k].start, at, 1e-9) << "picture " << k;
        EXPECT_NEAR(pictures[k].duration, video.durations[k], 1e-9) << "picture " << k;
        at += video.durations[k];
      }
      // The disc's sound from the first picture's time on: cut there when it starts earlier,
      // silence only for as long as it starts later.
      const SoundStart s = Start(Take(decoder, 1.0));
      const std::int64_t lead = FrameAt(video.times[0], sound.start);
      ASSERT_EQ(s.heard.mark, 0) << "no sound";
      EXPECT_TRUE(s.unbroken);
      if (lead >= 0) {
        EXPECT_EQ(s.at, 0u);
        EXPECT_EQ(s.heard.index, lead);
      } else {
        EXPECT_EQ(static_cast<std::int64_t>(s.at), -lead);
        EXPECT_EQ(s.heard.index, 0);
      }
      std::printf("[ measured ] %s, sound %+.0f ms ahead, stamps on %s%s: first picture at %lld (true %lld), sound "
                  "from its frame %lld after %zu frames of silence (true lead %lld frames)\n",
                  Name(c.standard), c.lead * 1000, Name(stamps), run < 2 ? "" : " (sound: sparse, late)",
                  static_cast<long long>(pictures[0].pts),
                  static_cast<long long>(video.times[0]), static_cast<long long>(s.heard.index), s.at,
                  static_cast<long long>(lead));
    }
  }
}

// Sound handed out at another rate than the disc's (44.1 kHz from 48 kHz, as for VCD and AVI):
// the resampler holds its last samples back until the sound after them comes, so the sound
// that follows a cut starts that much before its frame's time stamp. A step from -8000 to
// 8000 at a known time of the disc's sound must lie at that time after the first picture.
TEST(DvdDecodeTiming, ResampledSoundCutAtTheFirstPictureKeepsItsTime) {
  constexpr int kOut = 44100;
  const Video video = Code(Standard::Pal, 40);
  const std::int64_t start = kFirstPts - 10800;  // the sound leads by 120 ms
  const std::int64_t stepFrame = 48000 * 3 / 10;  // 300 ms into the disc's sound
  Sound sound;
  sound.start = start;
  for (std::int64_t first = 0; first < 2 * kSoundRate; first += 480) {
    std::vector<std::uint8_t> p = {0x00, 0x01, 0x80};
    for (std::int64_t i = first; i < first + 480; ++i)
      for (int channel = 0; channel < 2; ++channel) {
        const std::uint16_t v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i < stepFrame ? -8000 : 8000));
        p.push_back(static_cast<std::uint8_t>(v >> 8));
        p.push_back(static_cast<std::uint8_t>(v));
      }
    sound.packets.push_back(std::move(p));
    sound.pts.push_back(start + first * 90000 / kSoundRate);
  }
  Sound sparse = sound;
  for (std::size_t i = 0; i < sparse.pts.size(); ++i)
    if (i % 4) sparse.pts[i] = kNoPts;
  sparse.late = 9000;
  // Where the step lies after the first picture, in output sample frames: half-way between
  // the disc's last frame below it and its first above.
  const double expected =
      (static_cast<double>(start - video.times[0]) / 90000 + (stepFrame - 0.5) / kSoundRate) * kOut;
  for (int run = 0; run < 4; ++run) {
    const Stamps stamps = run % 2 ? Stamps::BOnly : Stamps::Every;
    SCOPED_TRACE(std::string("stamped: ") + Name(stamps) + (run < 2 ? "" : ", the sound's every fourth packet, late"));
    DecoderSettings settings = Settings(Standard::Pal);
    settings.sampleRate = kOut;
    TitleDecoder decoder(settings);
    Feed(decoder, video, run < 2 ? sound : sparse, stamps);
    decoder.Finish();
    std::vector<std::int16_t> out;
    decoder.TakeSound(kOut / 2, &out);
    // The step's middle, between the last frame below zero and the first at or above it.
    std::size_t k = 1;
    while (k < out.size() / 2 && !(out[2 * (k - 1)] < 0 && out[2 * k] >= 0)) ++k;
    ASSERT_LT(k, out.size() / 2) << "no step in the sound";
    const double a = out[2 * (k - 1)], b = out[2 * k];
    const double at = static_cast<double>(k - 1) + a / (a - b);
    std::printf("[ measured ] 48 to 44.1 kHz, stamps on %s%s: the step at %.2f frames after the first picture "
                "(its time: %.2f)\n",
                Name(stamps), run < 2 ? "" : " (sound: sparse, late)", at, expected);
    EXPECT_LT(out[0], 0) << "the disc's sound from the first picture on, no silence";
    // The resampler's filter places a step to a small fraction of a frame (0.01 measured).
    EXPECT_NEAR(at, expected, 0.25);
  }
}

TEST(DvdDecodeTiming, WithoutPictureStampsTheFirstPictureStartsWithTheSound) {
  // 20 pictures end before the decoder gives up waiting for a stamp, 60 go past it.
  for (int count : {20, 60}) {
    const Video video = Code(Standard::Pal, count);
    const Sound sound = MakeSound(kFirstPts - 10800, 3.0, 0);
    SCOPED_TRACE(std::to_string(count) + " pictures");
    TitleDecoder decoder(Settings(Standard::Pal));
    Feed(decoder, video, sound, Stamps::None);
    decoder.Finish();
    auto& pictures = decoder.Pictures();
    ASSERT_EQ(pictures.size(), video.times.size()) << "every picture comes out";
    for (std::size_t k = 0; k < pictures.size(); ++k) EXPECT_NEAR(pictures[k].start, k / 25.0, 1e-9);
    EXPECT_EQ(pictures[0].pts, sound.start);
    const SoundStart s = Start(Take(decoder, 1.0));
    EXPECT_EQ(s.at, 0u) << "no silence in front";
    EXPECT_EQ(s.heard.index, 0) << "nothing cut";
    EXPECT_TRUE(s.unbroken);
  }
  // Nothing stamped at all: pictures and sound all the same, from their first.
  const Video video = Code(Standard::Ntsc, 30);
  Sound sound = MakeSound(kFirstPts, 2.0, 0);
  std::fill(sound.pts.begin(), sound.pts.end(), kNoPts);
  TitleDecoder decoder(Settings(Standard::Ntsc));
  Feed(decoder, video, sound, Stamps::None);
  decoder.Finish();
  EXPECT_EQ(decoder.Pictures().size(), video.times.size());
  const SoundStart s = Start(Take(decoder, 0.9));
  EXPECT_EQ(s.at, 0u);
  EXPECT_EQ(s.heard.index, 0);
  EXPECT_TRUE(s.unbroken);
}

// Index (in decoding order) of the n-th intra picture (from 0).
std::size_t IntraPicture(const Video& video, int n) {
  for (std::size_t i = 0; i < video.pictures.size(); ++i)
    if (video.pictures[i].type == 1 && n-- == 0) return i;
  return video.pictures.size();
}

// A seek lands on a chapter's intra picture. A DVD multiplex sends pictures ahead of their
// time, so the sound read from the seek point on starts well before that picture, and a parser
// that cuts into the middle of a sound frame gives the first frames no stamp.
TEST(DvdDecodeTiming, AfterASeekOrALostFirstIntraPictureTheNextIntraPictureIsTimedAndHeard) {
  struct Seek {
    Standard standard;
    Stamps stamps;
    std::int64_t late;       // how far the multiplex puts the sound behind the pictures
    std::size_t unstamped;   // sound packets after the seek point without a stamp
  };
  const Seek seeks[] = {{Standard::Ntsc, Stamps::BOnly, 0, 0},     {Standard::Ntsc, Stamps::Every, 27000, 0},
                        {Standard::Ntsc, Stamps::Every, 27000, 2}, {Standard::Ntsc, Stamps::BOnly, 27000, 2},
                        {Standard::Film, Stamps::Every, 27000, 0}, {Standard::Film, Stamps::BOnly, 27000, 2}};
  for (const Seek& c : seeks) {
    const Video video = Code(c.standard, 48);
    const std::size_t second = IntraPicture(video, 1);
    const int shown = video.pictures[second].shown;
    ASSERT_EQ(shown, 12);
    Sound sound = MakeSound(kFirstPts - 9000, 3.0, 0);
    sound.late = c.late;
    TitleDecoder decoder(Settings(c.standard));
    // Read from the start, then from the second GOP's intra picture on, with the sound the
    // multiplex puts beside it: from 0.1 s before the picture, or as far as the sound lags.
    Feed(decoder, video, sound, c.stamps, 0, 20);
    decoder.Reset();
    Losses losses;
    losses.unstampedSound = c.unstamped;
    Feed(decoder, video, sound, c.stamps, second, SIZE_MAX, video.times[shown] - std::max<std::int64_t>(9000, c.late),
         losses);
    decoder.Finish();
    SCOPED_TRACE(std::string(Name(c.standard)) + ", after a seek, stamped: " + Name(c.stamps) + ", sound " +
                 std::to_string(c.late / 90) + " ms behind, " + std::to_string(c.unstamped) + " unstamped");
    auto& pictures = decoder.Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures[0].pts, video.times[shown]) << "the first picture is the intra picture";
    EXPECT_EQ(pictures[0].start, 0.0);
    EXPECT_EQ(pictures.size(), video.times.size() - shown);
    const SoundStart s = Start(Take(decoder, 0.8));
    EXPECT_EQ(s.at, 0u);
    EXPECT_EQ(s.heard.index, FrameAt(video.times[shown], sound.start));
    EXPECT_TRUE(s.unbroken);
    std::printf("[ measured ] %s, after a seek, stamps on %s, sound %lld ms behind with %zu unstamped packets: the "
                "first picture's sound is frame %lld (its time: %lld)\n",
                Name(c.standard), Name(c.stamps), static_cast<long long>(c.late / 90), c.unstamped, static_cast<long long>(s.heard.index),
                static_cast<long long>(FrameAt(video.times[shown], sound.start)));
  }
  // The first GOP's intra picture lost: its P- and B-pictures decode to nothing shown.
  const Video video = Code(Standard::Ntsc, 48);
  const int shown = video.pictures[IntraPicture(video, 1)].shown;
  const Sound sound = MakeSound(kFirstPts - 9000, 3.0, 0);
  TitleDecoder damaged(Settings(Standard::Ntsc));
  Feed(damaged, video, sound, Stamps::BOnly, 1);
  damaged.Finish();
  auto& pictures = damaged.Pictures();
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0].pts, video.times[shown]);
  EXPECT_EQ(pictures[0].start, 0.0);
  const SoundStart s = Start(Take(damaged, 0.8));
  EXPECT_EQ(s.at, 0u);
  EXPECT_EQ(s.heard.index, FrameAt(video.times[shown], sound.start));
  EXPECT_TRUE(s.unbroken);
}

// What the output's sample frames [0, count) should hear, checked frame by frame: the first
// wrong one, if any, and how many are wrong.
struct Mismatch {
  std::size_t count = 0;
  std::size_t first = SIZE_MAX;
  Heard heard, wanted;
};
template <class Want>
Mismatch Compare(const std::vector<std::int16_t>& sound, std::size_t from, std::size_t to, Want want) {
  Mismatch m;
  for (std::size_t j = from; j < to && 2 * j + 1 < sound.size(); ++j) {
    const Heard h = Read(&sound[2 * j]), w = want(j);
    if (h.mark == w.mark && (w.mark < 0 || std::llabs(h.index - w.index) <= 1)) continue;
    if (m.count++ == 0) m.first = j, m.heard = h, m.wanted = w;
  }
  return m;
}

// Two VOB files whose stamps each start again, as a title authored from separately multiplexed
// files has them. Each one's sound plays by its own stamps against its own pictures: the first
// one's up to the second's first picture, the second's from there on. The second's sound from
// before its first picture overlaps the first's and is cut; where it starts after that picture,
// the disc has no sound there and silence fills just that. The same where the second's stamps
// jump ahead of the first's, or back into them; and each sub-picture on its own stretch's pictures.
TEST(DvdDecodeTiming, ANewStretchOfStampsPlaysItsSoundAgainstItsOwnFirstPicture) {
  struct Seam {
    Standard standard;
    Stamps stamps;
    double lead;       // seconds the second's sound starts before its first picture
    double from = 0;   // seconds after the first's first stamp that the second's stamps start
  };
  const Seam seams[] = {{Standard::Pal, Stamps::BOnly, 0.08},  {Standard::Pal, Stamps::Every, 0.08},
                        {Standard::Pal, Stamps::Every, 0.2},   {Standard::Pal, Stamps::BOnly, -0.04},
                        {Standard::Ntsc, Stamps::Every, 0.15}, {Standard::Ntsc, Stamps::BOnly, -0.04},
                        {Standard::Film, Stamps::Every, 0.12}, {Standard::Film, Stamps::BOnly, 0.12},
                        {Standard::Pal, Stamps::Every, 0.12, 6.0}, {Standard::Ntsc, Stamps::BOnly, 0.12, 600.0},
                        {Standard::Pal, Stamps::BOnly, 0.12, 0.4}};
  for (const Seam& c : seams) {
    SCOPED_TRACE(std::string(Name(c.standard)) + ", stamped: " + Name(c.stamps) + ", the second's sound " +
                 std::to_string(c.lead) + " s ahead, its stamps from " + std::to_string(c.from) + " s");
    // Each longer than a sub-picture's packet may come before its time.
    constexpr std::size_t kCount = 90;
    const Video first = Code(c.standard, kCount);
    Video second = Code(c.standard, kCount, 1);
    const std::int64_t from = std::llround(c.from * 90000);
    for (std::int64_t& t : second.times) t += from;
    const double seconds = std::accumulate(first.durations.begin(), first.durations.end(), 0.0);
    // Each sound as a DVD multiplex carries it, 0.3 s behind its pictures; the first one's
    // ends with its last picture (NTSC: up to 9 ms after it, in whole packets).
    Sound firstSound = MakeSound(kFirstPts, seconds, 0);
    Sound secondSound = MakeSound(kFirstPts + from - std::llround(c.lead * 90000), seconds + c.lead, 1);
    firstSound.late = secondSound.late = 27000;
    // Sub-pictures by each one's own stamps: the second's first from its first picture on, its
    // packet read before any of that stretch's pictures.
    const auto box = [](const Video& v, int from, int to) {
      return std::pair{v.times[from], (v.times[to] - v.times[from]) / 1024 * 1024};
    };
    Boxes firstBoxes, secondBoxes;
    firstBoxes.boxes = {box(first, 40, 50)};
    secondBoxes.boxes = {box(second, 0, 5), box(second, 30, 40)};
    DecoderSettings settings = Settings(c.standard);
    settings.subtitleSubstreamId = 0x20;
    TitleDecoder decoder(settings);
    Feed(decoder, first, firstSound, c.stamps, 0, SIZE_MAX, INT64_MIN, {}, firstBoxes);
    Feed(decoder, second, secondSound, c.stamps, 0, SIZE_MAX, INT64_MIN, {}, secondBoxes);
    decoder.Finish();
    auto& pictures = decoder.Pictures();
    ASSERT_EQ(pictures.size(), 2 * kCount);
    double start = 0;
    std::string shown;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      EXPECT_NEAR(pictures[k].start, start, 1e-9) << "picture " << k;
      start += first.durations[k % kCount];
      bool wanted = false;
      const std::int64_t pts = k < kCount ? first.times[k] : second.times[k - kCount];
      for (const auto& [at, ticks] : (k < kCount ? firstBoxes : secondBoxes).boxes)
        wanted = wanted || (pts >= at && pts < at + ticks);
      const bool drawn = decoder.SubtitleAt(pictures[k].start) != nullptr;
      EXPECT_EQ(drawn, wanted) << "picture " << k << (wanted ? " shows no sub-picture" : " shows a sub-picture");
      shown += drawn ? '#' : '.';
    }
    EXPECT_EQ(pictures[kCount + 1].pts, second.times[1]);

    const std::vector<std::int16_t> sound = Take(decoder, 2 * seconds);
    const double seam = seconds * kSoundRate;  // the second's first picture, in sample frames
    const std::int64_t lead = FrameAt(second.times[0], secondSound.start);
    const Mismatch before = Compare(sound, 0, static_cast<std::size_t>(seam) - 1, [&](std::size_t j) {
      return Heard{0, static_cast<std::int64_t>(j)};
    });
    const Mismatch after =
        Compare(sound, static_cast<std::size_t>(seam) + 2, sound.size() / 2, [&](std::size_t j) {
          const std::int64_t index = std::llround(static_cast<double>(j) - seam) + lead;
          return index < 0 ? Heard{} : Heard{1, index};
        });
    EXPECT_EQ(before.count, 0u) << "from frame " << before.first << " the first VOB's sound is not heard: stretch "
                                << before.heard.mark << " frame " << before.heard.index;
    EXPECT_EQ(after.count, 0u) << "at frame " << after.first << " stretch " << after.heard.mark << " frame "
                               << after.heard.index << " is heard for stretch " << after.wanted.mark << " frame "
                               << after.wanted.index;
    const Heard at = Read(&sound[2 * static_cast<std::size_t>(std::ceil(seam) + 1)]);
    std::printf("[ measured ] %s, stamps on %s, the second VOB's from %.1f s, its sound %+.0f ms ahead: frames wrong "
                "before the seam %zu, after it %zu; one frame after the seam: stretch %d, frame %lld (its time: %lld); "
                "sub-pictures %s\n",
                Name(c.standard), Name(c.stamps), c.from, c.lead * 1000, before.count, after.count, at.mark,
                static_cast<long long>(at.index), static_cast<long long>(lead + 1), shown.c_str());
  }

  // The second's first intra picture and the P-picture after it lost to damage: its first
  // B-pictures come out before the first's last picture, decoded against that one's GOP. They
  // cannot begin a stretch; the next intra picture does, and its sound plays with it to the end.
  for (const Stamps stamps : {Stamps::Every, Stamps::BOnly}) {
    SCOPED_TRACE(std::string("the second's first two coded pictures lost, stamped: ") + Name(stamps));
    constexpr std::size_t kCount = 90;
    const Video first = Code(Standard::Pal, kCount), second = Code(Standard::Pal, kCount, 1);
    Sound firstSound = MakeSound(kFirstPts, kCount / 25.0, 0);
    Sound secondSound = MakeSound(kFirstPts - 10800, kCount / 25.0 + 0.12, 1);
    firstSound.late = secondSound.late = 27000;
    Losses losses;
    losses.picturesTo = 2;
    TitleDecoder decoder(Settings(Standard::Pal));
    Feed(decoder, first, firstSound, stamps);
    Feed(decoder, second, secondSound, stamps, 0, SIZE_MAX, INT64_MIN, losses);
    decoder.Finish();
    auto& pictures = decoder.Pictures();
    std::size_t next = pictures.size();  // the picture after the second's next intra picture
    for (std::size_t k = 0; k < pictures.size(); ++k)
      if (pictures[k].pts == second.times[13]) next = k;
    ASSERT_LT(next, pictures.size());
    ASSERT_GT(next, kCount);
    const double from = pictures[next - 1].start;
    for (std::size_t k = 0; k < kCount - 1; ++k) EXPECT_EQ(pictures[k].pts, first.times[k]) << "picture " << k;
    const std::vector<std::int16_t> sound = Take(decoder, pictures.back().start + 0.04);
    const Mismatch before = Compare(sound, 0, static_cast<std::size_t>((kCount - 1) / 25.0 * kSoundRate), [](std::size_t j) {
      return Heard{0, static_cast<std::int64_t>(j)};
    });
    const std::int64_t own = FrameAt(second.times[12], secondSound.start);
    const Mismatch after = Compare(sound, static_cast<std::size_t>(from * kSoundRate) + 1, sound.size() / 2,
                                   [&](std::size_t j) {
                                     return Heard{1, std::llround(static_cast<double>(j) - from * kSoundRate) + own};
                                   });
    EXPECT_EQ(before.count, 0u) << "from frame " << before.first << " the first VOB's sound is not heard";
    EXPECT_EQ(after.count, 0u) << "at frame " << after.first << " stretch " << after.heard.mark << " frame "
                               << after.heard.index << " is heard for stretch 1 frame " << after.wanted.index;
    std::printf("[ measured ] the second VOB's first intra picture lost, stamps on %s: its next one at %.2f s, "
                "%zu pictures in all; frames wrong before the damage %zu, from that picture on %zu of %zu\n",
                Name(stamps), from, pictures.size(), before.count, after.count,
                sound.size() / 2 - static_cast<std::size_t>(from * kSoundRate));
  }
}

// The clock started without a stamp (none among the first pictures), timed from the first
// sound or, where none had come either, at the first sound that comes. Once a stamp comes, it
// decides: the sound moves to where its own stamps put it against the pictures.
TEST(DvdDecodeTiming, TheFirstStampAfterPicturesTimedWithoutOneMovesTheSoundToIt) {
  struct Late {
    Standard standard;
    std::size_t unstamped;  // pictures, in decoding order
    std::int64_t late;      // how far the multiplex puts the sound behind the pictures
  };
  // 2 s behind: no sound yet when the clock starts after 36 pictures.
  const Late cases[] = {{Standard::Pal, 40, 0}, {Standard::Ntsc, 40, 0}, {Standard::Pal, 60, 180000}};
  for (const Late& c : cases) {
    SCOPED_TRACE(std::string(Name(c.standard)) + ", the first " + std::to_string(c.unstamped) +
                 " pictures unstamped, sound " + std::to_string(c.late / 90) + " ms behind");
    const Video video = Code(c.standard, 90);
    Sound sound = MakeSound(kFirstPts - 27000, 4.0, 0);  // 0.3 s ahead of the first picture
    sound.late = c.late;
    Losses losses;
    losses.unstampedPictures = c.unstamped;
    TitleDecoder decoder(Settings(c.standard));
    Feed(decoder, video, sound, Stamps::Every, 0, SIZE_MAX, INT64_MIN, losses);
    decoder.Finish();
    auto& pictures = decoder.Pictures();
    ASSERT_EQ(pictures.size(), video.times.size());
    for (std::size_t k = 0; k < pictures.size(); ++k)
      EXPECT_NEAR(pictures[k].start, k * video.durations[0], 1e-9) << "picture " << k;
    const SoundStart s = Start(Take(decoder, 2.0));
    EXPECT_EQ(s.at, 0u) << "silence in front";
    EXPECT_EQ(s.heard.index, FrameAt(video.times[0], sound.start));
    EXPECT_TRUE(s.unbroken);
    std::printf("[ measured ] %s, %zu pictures unstamped, sound %lld ms behind: the first picture's sound is frame "
                "%lld after %zu frames of silence (its time: %lld)\n",
                Name(c.standard), c.unstamped, static_cast<long long>(c.late / 90),
                static_cast<long long>(s.heard.index), s.at,
                static_cast<long long>(FrameAt(video.times[0], sound.start)));
  }
}

// A damaged stretch: pictures, sound or both lost. Within half a second a player holds the last
// picture over the lost ones and keeps the disc's clock; a longer loss closes up. Either way the
// pictures after the damage carry their own sound, and silence fills just the sound missing.
TEST(DvdDecodeTiming, AfterLostPicturesOrSoundTheSoundPlaysWithItsOwnPictures) {
  const Video video = Code(Standard::Pal, 100);
  const std::size_t i3 = IntraPicture(video, 3), i4 = IntraPicture(video, 4), i5 = IntraPicture(video, 5);
  struct Damage {
    const char* name;
    std::size_t picturesFrom, picturesTo;
    double soundFrom, soundTo;  // seconds after the first picture
    bool holds;                 // the pictures keep the disc's clock
    double misstampedAt = -1, misstampedBy = 0;  // a sound packet given another's stamp
    bool stampsInside = false;
    std::size_t astray = 0;  // sample frames that may be off their picture's sound
  };
  const Damage damages[] = {
      {"a GOP and 0.28 s of sound lost", i3, i4, 1.2, 1.48, true},
      {"1.05 s of sound lost", 0, 0, 1.2, 2.25, true},
      {"a GOP lost", i3, i4, 0, 0, true},
      {"two GOPs lost", i3, i5, 0, 0, false},
      {"two GOPs and 0.6 s of sound lost", i3, i5, 1.2, 1.8, false},
      // As a parser gives a frame that ends where its packet ends the next packet's stamp, and
      // after a gap gives the first whole frame the stamp of the one it swallowed.
      {"a sound packet stamped with the next one's stamp", 0, 0, 0, 0, true, 1.5, 0.01},
      {"0.28 s of sound lost, the packet after it stamped with the one before", 0, 0, 1.2, 1.48, true, 1.48, -0.01},
      {"every LPCM packet stamped with the time of a sample inside it", 0, 0, 0, 0, true, -1, 0, true},
      // After the gap the sound runs from the first stamp, then moves to earlier ones as they
      // come: it is in step again within ten packets.
      {"as that, with 0.28 s of sound lost", 0, 0, 1.2, 1.48, true, -1, 0, true, 4800},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Sound sound = MakeSound(kFirstPts, 4.0, 0);
    sound.late = 27000;
    Losses losses;
    losses.picturesFrom = d.picturesFrom;
    losses.picturesTo = d.picturesTo;
    losses.soundFrom = kFirstPts + std::llround(d.soundFrom * 90000);
    losses.soundTo = kFirstPts + std::llround(d.soundTo * 90000);
    if (d.misstampedAt >= 0) {
      losses.misstampedAt = kFirstPts + std::llround(d.misstampedAt * 90000);
      losses.misstampedBy = std::llround(d.misstampedBy * 90000);
    }
    losses.stampsInside = d.stampsInside;
    TitleDecoder decoder(Settings(Standard::Pal));
    Feed(decoder, video, sound, Stamps::Every, 0, SIZE_MAX, INT64_MIN, losses);
    decoder.Finish();
    const auto& pictures = decoder.Pictures();
    ASSERT_GT(pictures.size(), 50u);
    // The pictures keep the disc's clock over lost ones, or close up over a long loss.
    std::size_t offClock = 0;
    double closed = 0;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const double disc = static_cast<double>(pictures[k].pts - video.times[0]) / 90000;
      if (!d.holds && k && pictures[k].pts - pictures[k - 1].pts > 5400) closed = disc - pictures[k].start;
      offClock += std::fabs(pictures[k].start + closed - disc) > 1e-6;
    }
    EXPECT_EQ(offClock, 0u) << "pictures off the disc's clock";
    EXPECT_EQ(d.holds, closed == 0);
    // Every sample frame up to the last picture's end is the disc's sound at the time the
    // picture shown there gives it, or silence where the disc's sound is lost.
    const double end = pictures.back().start + pictures.back().duration;
    const std::vector<std::int16_t> heard = Take(decoder, end);
    std::size_t k = 0, silent = 0;
    const Mismatch m = Compare(heard, 0, heard.size() / 2, [&](std::size_t j) {
      const double t = static_cast<double>(j) / kSoundRate;
      while (k + 1 < pictures.size() && pictures[k + 1].start <= t + 1e-9) ++k;
      const std::int64_t frame = std::llround(
          (static_cast<double>(pictures[k].pts - sound.start) / 90000 + (t - pictures[k].start)) * kSoundRate);
      const std::int64_t time = sound.start + frame / 480 * 900;  // of its packet
      if (time < losses.soundFrom || time >= losses.soundTo) return Heard{0, frame};
      ++silent;
      return Heard{};
    });
    EXPECT_LE(m.count, d.astray) << "at frame " << m.first << " stretch " << m.heard.mark << " frame "
                                 << m.heard.index << " is heard for stretch " << m.wanted.mark << " frame "
                                 << m.wanted.index;
    std::printf("[ measured ] %s: %zu pictures come out, %zu off the disc's clock, the clock closed up by %.2f s; "
                "%zu sample frames not the disc's sound of their picture; %zu of silence where the disc lost it\n",
                d.name, pictures.size(), offClock, closed, m.count, silent);
  }
}

}  // namespace
