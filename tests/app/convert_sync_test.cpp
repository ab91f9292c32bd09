// Sound and pictures in step from the first picture to the last in every kind of file, on
// the timing disc (tools/make-sample-dvd --timing: PAL and NTSC titles whose loud, steady
// sound starts before the first picture, with it, or after it) and on a copy whose I- and
// P-pictures carry no time stamps, as a raw MPEG-2 stream copied into a DVD multiplex has
// them. The truth is the stamped disc: its sound, placed by its own time stamps against
// its first picture, and its pictures.
#include <support/sanitizers.h>
#include "conversion_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace convtest;

namespace {

using quill_test::kSanitized;

constexpr std::size_t kSector = 2048;

// What taking the stamps off a VOB's I- and P-pictures did.
struct Stripped {
  int stamped = 0;   // video packets with a time stamp before
  int stripped = 0;  // of them, those of I- and P-pictures, now without
};

// Takes the time stamps (PTS and DTS) off every video packet whose first picture is an I- or
// P-picture: the flags are cleared and the fields after them moved up, the freed bytes
// turned into the header's stuffing, so every packet keeps its size and place.
Stripped StripAnchorStamps(const fs::path& vob) {
  std::vector<std::uint8_t> data = quill_test::ReadBytes(vob);
  struct Packet {
    std::size_t header;  // of the PES header's flags (the byte after the packet length)
    std::size_t es;      // where its payload starts in the picture stream
  };
  std::vector<Packet> packets;
  std::vector<std::uint8_t> es;  // the picture stream, to find each packet's first picture
  for (std::size_t base = 0; base + kSector <= data.size(); base += kSector) {
    const std::uint8_t* pack = data.data() + base;
    if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA || (pack[4] & 0xC0) != 0x40) continue;
    std::size_t pos = 14 + (pack[13] & 7);
    while (pos + 9 <= kSector) {
      const std::uint8_t* p = pack + pos;
      if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] == 0xB9) break;
      const std::size_t end = pos + 6 + ((std::size_t{p[4]} << 8) | p[5]);
      if (end > kSector) break;
      if (p[3] == 0xE0 && (p[6] & 0xC0) == 0x80) {
        const std::size_t payload = pos + 9 + p[8];
        packets.push_back({base + pos + 6, es.size()});
        if (payload < end) es.insert(es.end(), pack + payload, pack + end);
      }
      pos = end;
    }
  }
  Stripped result;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    std::uint8_t* h = data.data() + packets[i].header;
    const std::uint8_t flags = h[1];
    if (!(flags & 0x80)) continue;
    ++result.stamped;
    // The stamp belongs to the first picture whose start code begins in this packet.
    const std::size_t end = i + 1 < packets.size() ? packets[i + 1].es : es.size();
    std::size_t at = packets[i].es;
    while (at + 6 <= es.size() && at < end && !(es[at] == 0 && es[at + 1] == 0 && es[at + 2] == 1 && es[at + 3] == 0))
      ++at;
    if (at >= end || at + 6 > es.size()) continue;
    const int type = (es[at + 5] >> 3) & 7;  // after the 10-bit temporal reference
    if (type != 1 && type != 2) continue;
    const std::size_t stamps = (flags & 0xC0) == 0xC0 ? 10 : 5;
    const std::size_t length = h[2];
    std::vector<std::uint8_t> rest(h + 3 + stamps, h + 3 + length);
    std::copy(rest.begin(), rest.end(), h + 3);
    std::fill(h + 3 + rest.size(), h + 3 + length, 0xFF);
    h[1] = flags & 0x3F;
    ++result.stripped;
  }
  quill_test::WriteFile(vob, std::string(data.begin(), data.end()));
  return result;
}

// Mono sound on the title's timeline, whose 0 is the first picture's time.
struct PlacedSound {
  std::vector<double> samples;
  double rate = 0;
  std::int64_t first = 0;  // timeline sample of samples[0]
  double At(std::int64_t k) const {
    const std::int64_t i = k - first;
    return i >= 0 && i < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(i)] : 0.0;
  }
  std::int64_t End() const { return first + static_cast<std::int64_t>(samples.size()); }
};

constexpr double kRate = 44100;

// The first sound stream of a file, decoded to mono at 44.1 kHz; `start` is where its first
// sample lies on the timeline, in seconds.
PlacedSound MonoSound(const std::string& path, double start) {
  const auto pcm = enctest::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                                 "44100", "-f", "s16le", "-"});
  PlacedSound s;
  s.rate = kRate;
  s.first = std::llround(start * kRate);
  s.samples.resize(pcm.out.size() / 2);
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, pcm.out.data() + 2 * i, 2);
    s.samples[i] = v;
  }
  return s;
}

// The first sound sample's time after the first picture's, from ffprobe's start times: the
// stamps of a VOB or an MPEG file.
double SoundLead(const nlohmann::json& probe) {
  const auto* v = StreamOfType(probe, "video");
  const auto* a = StreamOfType(probe, "audio");
  if (!v || !a) return 0;
  return JsonNumber(*a, "start_time") - JsonNumber(*v, "start_time");
}

// The level of [from, to) of the timeline in dB of full scale (-200 for silence).
double LevelDb(const PlacedSound& s, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t k = from; k < to; ++k) sum += s.At(k) * s.At(k);
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::int64_t>(1, to - from)));
  return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200;
}

double Correlation(const std::vector<double>& x, const std::vector<double>& y, std::int64_t from, std::int64_t to,
                   std::int64_t lag, std::int64_t xFirst, std::int64_t yFirst) {
  double xy = 0, xx = 0, yy = 0;
  for (std::int64_t k = from; k < to; ++k) {
    const std::int64_t i = k - xFirst, j = k - lag - yFirst;
    const double a = i >= 0 && i < static_cast<std::int64_t>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0;
    const double b = j >= 0 && j < static_cast<std::int64_t>(y.size()) ? y[static_cast<std::size_t>(j)] : 0.0;
    xy += a * b;
    xx += a * a;
    yy += b * b;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// Sums of `step` samples, for a coarse search: the noise's power lies low, so the sums keep
// its correlation peak within a step of its place.
std::vector<double> Coarse(const PlacedSound& s, int step, std::int64_t* first) {
  *first = s.first >= 0 ? s.first / step : -((-s.first + step - 1) / step);
  std::vector<double> out;
  for (std::int64_t k = *first * step; k < s.End(); k += step) {
    double sum = 0;
    for (int i = 0; i < step; ++i) sum += s.At(k + i);
    out.push_back(sum);
  }
  return out;
}

// How late (in seconds) the output's sound over the timeline's [from, from + seconds) comes
// against the reference's, searched within +-0.25 s, and the correlation there.
std::pair<double, double> Offset(const PlacedSound& out, const PlacedSound& ref, double from, double seconds) {
  constexpr int kStep = 4;
  const std::int64_t a = std::llround(from * kRate), b = std::llround((from + seconds) * kRate);
  std::int64_t outFirst = 0, refFirst = 0;
  const auto outCoarse = Coarse(out, kStep, &outFirst), refCoarse = Coarse(ref, kStep, &refFirst);
  const std::int64_t range = std::llround(0.25 * kRate / kStep);
  std::int64_t best = 0;
  double bestC = -2;
  for (std::int64_t lag = -range; lag <= range; ++lag) {
    const double c = Correlation(outCoarse, refCoarse, a / kStep, b / kStep, lag, outFirst, refFirst);
    if (c > bestC) bestC = c, best = lag;
  }
  std::int64_t fine = best * kStep;
  bestC = -2;
  for (std::int64_t lag = best * kStep - 2 * kStep; lag <= best * kStep + 2 * kStep; ++lag) {
    const double c = Correlation(out.samples, ref.samples, a, b, lag, out.first, ref.first);
    if (c > bestC) bestC = c, fine = lag;
  }
  return {static_cast<double>(fine) / kRate, bestC};
}

// The first `count` pictures of a file as grey planes of w x h (scaled by ffmpeg when the
// file's are of another size).
std::vector<std::vector<std::uint8_t>> GreyPictures(const std::string& path, int count, int w, int h) {
  const auto r = enctest::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-frames:v",
                               std::to_string(count), "-vf", "scale=" + std::to_string(w) + ":" + std::to_string(h),
                               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const std::size_t size = static_cast<std::size_t>(w) * h;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; r.status == 0 && at + size <= r.out.size(); at += size)
    out.emplace_back(r.out.begin() + static_cast<std::ptrdiff_t>(at),
                     r.out.begin() + static_cast<std::ptrdiff_t>(at + size));
  return out;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / static_cast<double>(std::max<std::size_t>(1, a.size()));
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct Kind {
  int kind;
  const char* codec;  // of the AVI encoder's list
  const char* name;
  const char* file;
};

const Kind kKinds[] = {{0, "", "VCD", ".mpg"}, {1, "", "SVCD", ".mpg"}, {2, "DIVX", "AVI", ".avi"}};

// The titles of the timing disc: where its sound starts against its first picture.
const char* const kTitles[] = {"PAL, sound 120 ms ahead", "PAL, sound with the picture", "PAL, sound 40 ms after",
                               "NTSC, sound 100 ms ahead", "NTSC, sound with the picture", "NTSC, sound 40 ms after"};

class ConvertSyncTest : public ConversionTest {
 protected:
  static void SetUpTestSuite() {
    const fs::path stamped = outsidetest::TimingVideoTs();
    ASSERT_TRUE(fs::exists(stamped / "VIDEO_TS.IFO")) << "no timing disc (target timing_dvd)";
    stripped_ = new outsidetest::ScratchDir();
    const fs::path copy = stripped_->path() / "VIDEO_TS";
    fs::copy(stamped, copy, fs::copy_options::recursive);
    for (int t = 1; t <= 6; ++t) {
      const std::string vob = "VTS_0" + std::to_string(t) + "_1.VOB";
      const Stripped s = StripAnchorStamps(copy / vob);
      std::printf("[ measured ] %s: the stamps of %d of its %d stamped video packets taken off\n", vob.c_str(),
                  s.stripped, s.stamped);
      // About a third of the pictures are I- or P-pictures (GOPs of I P B B ...).
      EXPECT_GT(s.stripped * 4, s.stamped) << vob;
      EXPECT_LT(s.stripped * 2, s.stamped) << vob;
      EXPECT_EQ(fs::file_size(copy / vob), fs::file_size(stamped / vob));
      // Taken off for good: none is left on an I- or P-picture.
      EXPECT_EQ(StripAnchorStamps(copy / vob).stripped, 0) << vob;
    }
  }
  static void TearDownTestSuite() {
    delete stripped_;
    stripped_ = nullptr;
  }

  // Converts title `title` (from 0) of the disc to `kind` and holds the file to the stamped
  // disc's sound and pictures.
  void ConvertAndCompare(const std::string& disc, const char* discName, int title, const Kind& kind) {
    videoTs_ = disc;
    const std::string name = std::string(discName) + "-" + std::to_string(title + 1) + "-" + kind.name + kind.file;
    auto s = Settings(kind.kind, title, 0, 0, Path(name));
    if (kind.kind == 2) {
      s.codec = CodecIdNamed(kind.codec);
      ASSERT_GE(s.codec, 0) << kind.codec << " is not in the codec list";
    }
    SCOPED_TRACE(std::string(discName) + " disc, title " + std::to_string(title + 1) + " (" + kTitles[title] +
                 ") as " + kind.name);
    ASSERT_EQ(Run(s)->Outcome(), TConvertOutcome::Completed);

    // The truth: the stamped disc's sound, placed by its stamps against its first picture.
    const std::string vob = outsidetest::TimingVideoTs() + "/VTS_0" + std::to_string(title + 1) + "_1.VOB";
    const auto discProbe = Probe(vob);
    ASSERT_FALSE(discProbe.is_null());
    const PlacedSound ref = MonoSound(vob, SoundLead(discProbe));
    const auto probe = Probe(s.outputFile);
    ASSERT_FALSE(probe.is_null());
    // MPEG files place their sound by its stamps; an AVI's plays from its first sample.
    const PlacedSound out = MonoSound(s.outputFile, kind.kind == 2 ? 0.0 : SoundLead(probe));
    ASSERT_GT(out.samples.size(), kRate);
    const auto* v = StreamOfType(probe, "video");
    ASSERT_TRUE(v);
    const double fps = range_.height == 576 ? 25.0 : 30000.0 / 1001;
    const double seconds = JsonNumber(*v, "nb_read_frames") / fps;  // of pictures
    EXPECT_NEAR(seconds, 4.0, 0.01);

    // An AVI player plays the MP3 coder's delay (1,105 samples at 44.1 kHz) as silence before
    // any sound; the sound of that stretch is left out so that the rest plays in step. Its
    // start is judged from there on.
    const std::int64_t lead = kind.kind == 2 ? 1105 : 0;
    // The first 100 ms against the rest, beside the same for the disc's own sound.
    const std::int64_t tenth = lead + std::llround(0.1 * kRate), end = std::llround((seconds - 0.1) * kRate);
    const double first = LevelDb(out, lead, tenth) - LevelDb(out, tenth, end);
    const double discFirst = LevelDb(ref, lead, tenth) - LevelDb(ref, tenth, end);
    // Where a fifth of a second of sound lies against the disc's: at the start, the middle, the end.
    const double at[] = {static_cast<double>(lead) / kRate, seconds / 2 - 0.1, seconds - 0.3};
    std::pair<double, double> offsets[3];
    for (int i = 0; i < 3; ++i) offsets[i] = Offset(out, ref, at[i], 0.2);
    std::printf("[ measured ] %s disc, title %d (%s), %s: first 100 ms from %.1f ms %+.1f dB against the rest (disc %+.1f dB); "
                "sound late by %+.2f / %+.2f / %+.2f ms at start / middle / end (correlation %.3f / %.3f / %.3f)\n",
                discName, title + 1, kTitles[title], kind.name, 1000.0 * static_cast<double>(lead) / kRate, first, discFirst, offsets[0].first * 1000,
                offsets[1].first * 1000, offsets[2].first * 1000, offsets[0].second, offsets[1].second,
                offsets[2].second);
    // 20 ms of silence in the first 100 ms cost 1 dB; the coders keep the level of loud noise
    // within 0.2 dB (measured).
    EXPECT_NEAR(first, discFirst, 1.0) << "the first 100 ms are quieter or louder than the disc's";
    // The disc's sound that follows the first picture by 40 ms leaves the first 100 ms 1 to 4 dB
    // below the rest (the noise's own swings); silence in front of the sound, far more.
    EXPECT_GT(first, -6.0) << "the sound does not start with the first picture";
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("the sound from " + std::to_string(at[i]) + " s");
      EXPECT_GT(offsets[i].second, 0.9) << "not the disc's sound";
      EXPECT_NEAR(offsets[i].first, 0.0, 0.005);
    }

    // The first pictures are the disc's first pictures, in order.
    const int w = static_cast<int>(JsonNumber(*v, "width")), h = static_cast<int>(JsonNumber(*v, "height"));
    constexpr int kPictures = 5, kCandidates = 9;
    const auto disc = GreyPictures(vob, kCandidates, w, h);
    const auto converted = GreyPictures(s.outputFile, kPictures, w, h);
    ASSERT_EQ(disc.size(), static_cast<std::size_t>(kCandidates));
    ASSERT_EQ(converted.size(), static_cast<std::size_t>(kPictures));
    std::string matched;
    for (int n = 0; n < kPictures; ++n) {
      int best = -1;
      double bestPsnr = -1;
      for (int k = 0; k < kCandidates; ++k)
        if (const double p = Psnr(converted[n], disc[k]); p > bestPsnr) bestPsnr = p, best = k;
      matched += (n ? ", " : "") + std::to_string(best);
      EXPECT_EQ(best, n) << "output picture " << n << " is the disc's picture " << best << " (" << bestPsnr << " dB)";
    }
    std::printf("[ measured ] %s disc, title %d, %s: the first pictures are the disc's %s\n", discName, title + 1,
                kind.name, matched.c_str());
  }

  static outsidetest::ScratchDir* stripped_;
};

outsidetest::ScratchDir* ConvertSyncTest::stripped_ = nullptr;

// Titles checked under the sanitizers, where a conversion takes many times as long: the
// largest lead and the sound that follows, one of each standard.
bool Checked(int title) { return !kSanitized || title == 0 || title == 5; }

TEST_F(ConvertSyncTest, EveryKindStartsWithTheSoundOfTheFirstPictureWhereOnlyBPicturesAreStamped) {
  ASSERT_NE(stripped_, nullptr) << "no copy of the timing disc";
  const std::string disc = (stripped_->path() / "VIDEO_TS").string();
  for (int title = 0; title < 6; ++title)
    if (Checked(title))
      for (const Kind& kind : kKinds) ConvertAndCompare(disc, "unstamped", title, kind);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConvertSyncTest, EveryKindStartsWithTheSoundOfTheFirstPictureWhereEveryPictureIsStamped) {
  for (int title = 0; title < 6; ++title)
    if (Checked(title))
      for (const Kind& kind : kKinds) ConvertAndCompare(outsidetest::TimingVideoTs(), "stamped", title, kind);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
