// Sound and pictures in step from the first picture to the last in every kind of file, on
// the timing disc (tools/make-sample-dvd --timing: PAL and NTSC titles whose loud, steady
// sound starts before the first picture, with it, or after it) and on a copy whose I- and
// P-pictures carry no time stamps, as a raw MPEG-2 stream copied into a DVD multiplex has
// them. The truth is the stamped disc: its sound, placed by its own time stamps against
// its first picture, and its pictures.
#include "sync_support.h"

using namespace synctest;

namespace {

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

// The titles of the timing disc: where its sound starts against its first picture.
const char* const kTitles[] = {"PAL, sound 120 ms ahead", "PAL, sound with the picture", "PAL, sound 40 ms after",
                               "NTSC, sound 100 ms ahead", "NTSC, sound with the picture", "NTSC, sound 40 ms after"};

class ConvertSyncTest : public ConversionTest {
 protected:
  static void SetUpTestSuite() {
    const fs::path stamped = outsidetest::TimingVideoTs();
    ASSERT_TRUE(fs::exists(stamped / "VIDEO_TS.IFO")) << "no timing disc (target timing_dvd)";
    stripped_ = new outsidetest::ScratchDir();
    StrippedCopy(stamped, stripped_->path());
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
    const PlacedSound out = OutputSound(s.outputFile, probe, kind.kind == 2);
    ASSERT_GT(out.samples.size(), kRate);
    const auto* v = StreamOfType(probe, "video");
    ASSERT_TRUE(v);
    const double fps = range_.height == 576 ? 25.0 : 30000.0 / 1001;
    const double seconds = JsonNumber(*v, "nb_read_frames") / fps;  // of pictures
    EXPECT_NEAR(seconds, 4.0, 0.01);

    const std::int64_t lead = kind.kind == 2 ? kMp3Delay : 0;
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
