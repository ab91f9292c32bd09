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

DecoderSettings Settings(Standard standard) {
  DecoderSettings s;
  s.audioStreamId = 0xBD;
  s.audioSubstreamId = 0xA0;
  s.audioFormat = AudioFormat::Lpcm;
  s.sampleRate = kSoundRate;
  s.nominalFps = standard == Standard::Pal ? 25.0 : 30000.0 / 1001;
  return s;
}

// Feeds pictures [from, to) of the decoding order and the sound packets that a multiplex puts
// among them: each where its time stamp falls, the pictures by their decoding time.
void Feed(TitleDecoder& decoder, const Video& video, const Sound& sound, Stamps stamps, std::size_t from = 0,
          std::size_t to = SIZE_MAX, std::int64_t soundFrom = INT64_MIN) {
  to = std::min(to, video.pictures.size());
  std::size_t s = 0;
  while (s < sound.pts.size() && sound.Time(s) < soundFrom) ++s;
  for (std::size_t i = from; i < to; ++i) {
    const CodedPicture& p = video.pictures[i];
    // Decoded a picture before the first one after it in showing order is shown.
    const std::int64_t decodeTime = video.times[std::min<std::size_t>(i, video.times.size() - 1)] - 3600;
    for (; s < sound.pts.size() && sound.Time(s) + sound.late <= decodeTime; ++s)
      decoder.Feed({0xBD, 0xA0, sound.pts[s], sound.packets[s].data(), sound.packets[s].size(), 0});
    const bool stamped = stamps == Stamps::Every || (stamps == Stamps::BOnly && p.type == 3);
    decoder.Feed({0xE0, -1, stamped ? video.times[p.shown] : kNoPts, p.data.data(), p.data.size(),
                  static_cast<std::uint32_t>(i)});
  }
  const std::int64_t soundEnd = to < video.pictures.size() ? video.times[to] : INT64_MAX;
  for (; s < sound.pts.size() && sound.Time(s) < soundEnd; ++s)
    decoder.Feed({0xBD, 0xA0, sound.pts[s], sound.packets[s].data(), sound.packets[s].size(), 0});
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

TEST(DvdDecodeTiming, AfterASeekOrALostFirstIntraPictureTheNextIntraPictureIsTimedAndHeard) {
  const Video video = Code(Standard::Ntsc, 48);
  const Sound sound = MakeSound(kFirstPts - 9000, 3.0, 0);
  const std::size_t second = IntraPicture(video, 1);
  const int shown = video.pictures[second].shown;
  ASSERT_EQ(shown, 12);
  TitleDecoder decoder(Settings(Standard::Ntsc));
  // Read from the start, then from the second GOP's intra picture on, with the sound around it.
  Feed(decoder, video, sound, Stamps::BOnly, 0, 20);
  decoder.Reset();
  Feed(decoder, video, sound, Stamps::BOnly, second, SIZE_MAX, video.times[shown] - 9000);
  decoder.Finish();
  // The first GOP's intra picture lost: its P- and B-pictures decode to nothing shown.
  TitleDecoder damaged(Settings(Standard::Ntsc));
  Feed(damaged, video, sound, Stamps::BOnly, 1);
  damaged.Finish();
  for (TitleDecoder* d : {&decoder, &damaged}) {
    SCOPED_TRACE(d == &decoder ? "after a seek" : "the first intra picture lost");
    auto& pictures = d->Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures[0].pts, video.times[shown]) << "the first picture is the intra picture";
    EXPECT_EQ(pictures[0].start, 0.0);
    EXPECT_EQ(pictures.size(), video.times.size() - shown);
    const SoundStart s = Start(Take(*d, 0.8));
    EXPECT_EQ(s.at, 0u);
    EXPECT_EQ(s.heard.index, FrameAt(video.times[shown], sound.start));
    EXPECT_TRUE(s.unbroken);
  }
}

TEST(DvdDecodeTiming, ANewStretchOfStampsWhoseFirstPictureIsUnstampedHasItsOwnSoundFromThatPicture) {
  // Two VOBs whose stamps each start again, only their B-pictures stamped; each one's sound
  // starts 80 ms ahead of its first picture and ends with its last. Where they overlap, the
  // second's goes by its time stamps, against its first picture.
  const Video first = Code(Standard::Pal, 24), second = Code(Standard::Pal, 24, 1);
  const Sound firstSound = MakeSound(kFirstPts - 7200, 1.04, 0), secondSound = MakeSound(kFirstPts - 7200, 1.04, 1);
  TitleDecoder decoder(Settings(Standard::Pal));
  Feed(decoder, first, firstSound, Stamps::BOnly);
  Feed(decoder, second, secondSound, Stamps::BOnly);
  decoder.Finish();
  auto& pictures = decoder.Pictures();
  ASSERT_EQ(pictures.size(), 48u);
  EXPECT_NEAR(pictures[24].start, 24 / 25.0, 1e-9);
  EXPECT_EQ(pictures[25].pts, second.times[1]);
  const std::vector<std::int16_t> sound = Take(decoder, 1.9);
  const std::size_t seam = 24 * kSoundRate / 25;  // the second VOB's first picture
  const std::int64_t lead = FrameAt(second.times[0], secondSound.start);
  const Heard after = Read(&sound[2 * seam]), before = Read(&sound[2 * (seam - lead - 1)]);
  EXPECT_EQ(after.mark, 1);
  EXPECT_EQ(after.index, lead) << "the second VOB's sound at its first picture";
  EXPECT_EQ(before.mark, 0) << "the first VOB's sound up to the second's";
  EXPECT_EQ(before.index, FrameAt(first.times[0], firstSound.start) + static_cast<std::int64_t>(seam - lead) - 1);
  EXPECT_EQ(Read(&sound[2 * (seam - lead)]).index, 0);
  std::printf("[ measured ] at the second VOB's first picture: sound of stretch %d, frame %lld (its first picture's "
              "is %lld)\n",
              after.mark, static_cast<long long>(after.index),
              static_cast<long long>(FrameAt(second.times[0], secondSound.start)));
}

}  // namespace
