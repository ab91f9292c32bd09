// The run's sound coder on its own, built from its sources, with an encoder of plain 16-bit
// samples: what reaches a part's encoder is seen sample by sample, at the place its time
// stamps give it. At every seam each resampled sample lands in one part, in its place, and
// nothing of the next part's sound is played by the part before.
#include <gtest/gtest.h>

#include <encoders/encoding_session.h>
#include <encoders/sound_coder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace {

using outside::PacketList;
using outside::SessionConfig;
using outside::SoundCoder;

// Noise with most of its power low, as a film's sound has, 16-bit stereo: each channel its own.
std::vector<std::int16_t> Noise(std::size_t frames, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<std::int16_t> out(2 * frames);
  double low[2] = {0, 0};
  for (std::size_t i = 0; i < out.size(); ++i) {
    double& l = low[i % 2];
    l = 0.97 * l + white(random);
    out[i] = static_cast<std::int16_t>(std::clamp(1500.0 * l + 2500.0 * white(random), -32000.0, 32000.0));
  }
  return out;
}

struct Rates {
  int in, out;
  AVRational fps;
  const char* name;
};

void PrintTo(const Rates& r, std::ostream* out) { *out << r.name; }

SessionConfig Config(const Rates& r) {
  SessionConfig c;
  c.audioEncoder = "pcm_s16le";  // gives back the samples it is given, undelayed
  c.inputSampleRate = r.in;
  c.audioSampleRate = r.out;
  c.frameRate = r.fps;
  return c;
}

// The sound of each part as a player places it from its time stamps: the samples of the run
// from the part's first picture on, stereo.
struct Part {
  std::int64_t start = 0, end = 0;  // the run's samples at its first picture and after its last
  std::vector<std::int16_t> sound;  // from `start` on
};

void Place(PacketList* packets, Part* part) {
  for (AVPacket* p : *packets) {
    EXPECT_TRUE(p->pts != AV_NOPTS_VALUE && p->pts >= 0) << "sound before the part's first picture";
    if (p->pts == AV_NOPTS_VALUE || p->pts < 0) continue;
    const std::size_t at = 2 * static_cast<std::size_t>(p->pts);
    if (part->sound.size() < at + p->size / 2) part->sound.resize(at + p->size / 2);
    std::memcpy(part->sound.data() + at, p->data, static_cast<std::size_t>(p->size));
  }
  outside::FreePackets(packets);
}

// The pictures 0 .. pictures-1 with their sound (the data object's share of the source for
// each), cut into parts after the pictures in `splits`.
std::vector<Part> Code(const Rates& r, const std::vector<std::int16_t>& source, int pictures,
                       const std::vector<int>& splits) {
  SoundCoder coder;
  std::vector<Part> parts(1);
  const SessionConfig config = Config(r);
  EXPECT_TRUE(coder.Start(config).ok());
  EXPECT_TRUE(coder.OpenPart(false).ok());
  PacketList packets;
  const auto share = [&](std::int64_t n, int rate) { return av_rescale(n, std::int64_t{rate} * r.fps.den, r.fps.num); };
  for (int n = 0; n < pictures; ++n) {
    const std::int64_t first = share(n, r.in), next = share(n + 1, r.in);
    EXPECT_TRUE(coder.Encode(source.data() + 2 * first, static_cast<std::size_t>(4 * (next - first)), &packets).ok());
    Place(&packets, &parts.back());
    const bool split = std::find(splits.begin(), splits.end(), n + 1) != splits.end();
    if (split || n + 1 == pictures) {
      EXPECT_TRUE(coder.EndPart(!split, &packets).ok());
      Place(&packets, &parts.back());
      parts.back().end = share(n + 1, r.out);
      coder.ClosePart();
    }
    if (split) {
      parts.push_back({});
      parts.back().start = share(n + 1, r.out);
      EXPECT_TRUE(coder.OpenPart(false).ok());
    }
  }
  coder.Free();
  return parts;
}

// A sample of a part's sound at the run's sample k, left and right; 0 past its end.
int At(const Part& p, std::int64_t k, int channel) {
  const std::int64_t i = 2 * (k - p.start) + channel;
  return i >= 0 && i < static_cast<std::int64_t>(p.sound.size()) ? p.sound[static_cast<std::size_t>(i)] : 0;
}

class SoundSeams : public testing::TestWithParam<Rates> {};

// Each part against the same pictures coded as one part that ends where it ends: every sample
// over the part's pictures equal, the seam's last ones too (those the resampler still holds
// there), so the parts join without a sample lost or played twice; and after its last picture
// a part holds only silence. The part before a seam can only have its last few samples from
// the sound mirrored at its end, as the run's own last ones are; against the run coded whole,
// they are told apart and measured.
TEST_P(SoundSeams, EveryResampledSampleLandsInOnePartAtItsPlace) {
  const Rates r = GetParam();
  constexpr int kPictures = 90;
  // A part of one picture among them, and seams at pictures whose time falls between samples.
  const std::vector<int> splits = {13, 37, 38, 61};
  const std::vector<std::int16_t> source =
      Noise(static_cast<std::size_t>(av_rescale(kPictures + 1, std::int64_t{r.in} * r.fps.den, r.fps.num)), 7);
  const std::vector<Part> parts = Code(r, source, kPictures, splits);
  ASSERT_EQ(parts.size(), splits.size() + 1);
  const Part whole = Code(r, source, kPictures, {}).front();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    SCOPED_TRACE("part " + std::to_string(p + 1));
    const Part& part = parts[p];
    const int endsAfter = p < splits.size() ? splits[p] : kPictures;
    const Part alone = Code(r, source, endsAfter, {}).front();
    ASSERT_GE(static_cast<std::int64_t>(part.sound.size()), 2 * (part.end - part.start)) << "sound missing at the end";
    std::int64_t differing = 0;
    for (std::int64_t k = part.start; k < part.end; ++k)
      for (int c = 0; c < 2; ++c) differing += At(part, k, c) != At(alone, k, c);
    EXPECT_EQ(differing, 0) << "samples not those of the sound coded whole to the part's end";
    const bool last = p + 1 == parts.size();
    if (last) {
      // All the sound left, the resampler's last samples included.
      const std::int64_t to = std::max(part.start + static_cast<std::int64_t>(part.sound.size() / 2),
                                       static_cast<std::int64_t>(whole.sound.size() / 2));
      std::int64_t other = 0;
      for (std::int64_t k = part.start; k < to; ++k)
        for (int c = 0; c < 2; ++c) other += At(part, k, c) != At(whole, k, c);
      EXPECT_EQ(other, 0) << "the last part is not the rest of the run's sound";
      continue;
    }
    std::int64_t after = 0;
    for (std::int64_t k = part.end; k < part.start + static_cast<std::int64_t>(part.sound.size() / 2); ++k)
      after += At(part, k, 0) != 0 || At(part, k, 1) != 0;
    EXPECT_EQ(after, 0) << "sound after the part's last picture";

    // Against the run coded whole: the same, but for the samples the part's end mirrors.
    std::int64_t firstOff = part.end;
    double error = 0, power = 0;
    for (std::int64_t k = part.start; k < part.end; ++k)
      for (int c = 0; c < 2; ++c) {
        const double d = At(part, k, c) - At(whole, k, c);
        if (d != 0) firstOff = std::min(firstOff, k);
        if (k >= part.end - 32) {
          error += d * d;
          power += static_cast<double>(At(whole, k, c)) * At(whole, k, c);
        }
      }
    if (r.in == r.out) {
      EXPECT_EQ(firstOff, part.end) << "the run's own samples to the seam, with nothing to resample";
      continue;
    }
    std::printf("[ measured ] %s, seam after picture %d: the last %lld samples reckoned at the part's end, "
                "%.1f dB from the run's own over the last 32\n",
                r.name, endsAfter, static_cast<long long>(part.end - firstOff),
                10.0 * std::log10(power / std::max(error, 1.0)));
    // The resampler holds back 17 input samples (swr_get_delay), 16 output samples, or one
    // more where the seam falls between two: no more wait for the sound after them.
    EXPECT_LE(part.end - firstOff, 17);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundSeams,
                         testing::Values(Rates{48000, 44100, {25, 1}, "48 kHz, 25/s"},
                                         Rates{48000, 44100, {30000, 1001}, "48 kHz, 29.97/s"},
                                         Rates{44100, 44100, {25, 1}, "44.1 kHz, 25/s"}),
                         [](const testing::TestParamInfo<Rates>& info) {
                           return std::to_string(info.param.in) + "at" + std::to_string(info.param.fps.num) + "by" +
                                  std::to_string(info.param.fps.den);
                         });

}  // namespace
