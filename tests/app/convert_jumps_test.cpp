// Sound and subtitles keep the disc's own timing after every jump the reader makes: a chapter
// range that starts inside the title, a second VOB whose stamps start again, damage. On the
// jumps disc (tools/make-sample-dvd --jumps) every picture shows its own number, so each output
// picture says which of the disc's it is; the sound around it must be the disc's sound at that
// picture's own time, placed by the stamps of its own VOB, and a subtitle box must be on the
// pictures its stamp and duration give. The multiplex sends pictures ahead of their time, so
// the sound packets beside a chapter's first picture are stamped well before it: only the
// stamps say what goes together, never the packets' places.
#include "sync_support.h"

#include <map>
#include <optional>
#include <random>

using namespace synctest;

namespace {

// The pictures of a file: the number each shows (-1 where its bar code cannot be read) and
// the mean luma inside the subtitle box.
struct Pictures {
  std::vector<int> number;
  std::vector<double> box;
};

// Decodes only the top band (1/12 of the height: the bar code) and the grey bottom band (5/24)
// at the file's own size. `select` keeps only the pictures it passes (an ffmpeg expression).
Pictures ReadPictures(const std::string& path, int w, int h, const std::string& select = "", int count = 0) {
  const int top = h / 12, bottom = h * 5 / 24;
  std::string filter = "split[a][b];[a]crop=" + std::to_string(w) + ":" + std::to_string(top) +
                       ":0:0[t];[b]crop=" + std::to_string(w) + ":" + std::to_string(bottom) +
                       ":0:" + std::to_string(h - bottom) + "[s];[t][s]vstack";
  if (!select.empty()) filter = "select=" + select + "," + filter;
  std::vector<std::string> args = {"ffmpeg", "-v",    "error", "-nostdin", "-i",        path,
                                   "-map",   "0:v:0", "-vf",   filter,     "-fps_mode", "passthrough"};
  if (count > 0) args.insert(args.end(), {"-frames:v", std::to_string(count)});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const auto r = enctest::Run(args);
  const std::size_t size = static_cast<std::size_t>(w) * (top + bottom);
  Pictures out;
  auto mean = [&](const std::uint8_t* p, int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += p[static_cast<std::size_t>(y) * w + x];
    return sum / std::max(1, (x1 - x0) * (y1 - y0));
  };
  for (std::size_t at = 0; r.status == 0 && at + size <= r.out.size(); at += size) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.out.data() + at);
    // Bit k is a block 60 pixels wide at x = 60k of 720, white where set: its middle is read,
    // and a middle that is neither clearly black nor clearly white is no number.
    int number = 0;
    for (int k = 0; k < 12 && number >= 0; ++k) {
      const int x = (60 * k + 30) * w / 720;
      const double v = mean(p, x - 2, x + 3, top / 2 - 2, top / 2 + 3);
      if (v > 170)
        number |= 1 << k;
      else if (v > 80)
        number = -1;
    }
    out.number.push_back(number);
    out.box.push_back(
        mean(p + static_cast<std::size_t>(top) * w, w * 7 / 20, w * 13 / 20, bottom * 7 / 20, bottom * 13 / 20));
  }
  return out;
}

const nlohmann::json* SoundOfCodec(const nlohmann::json& probe, const std::string& codec) {
  if (probe.is_null()) return nullptr;
  for (const auto& s : probe["streams"])
    if (s.value("codec_type", "") == "audio" && s.value("codec_name", "") == codec) return &s;
  return nullptr;
}

// The disc's sound of that codec in the file, placed by its stamps against the first picture.
PlacedSound DiscSound(const std::string& path, const nlohmann::json& probe, const std::string& codec) {
  const auto* a = SoundOfCodec(probe, codec);
  EXPECT_TRUE(a) << path << " has no " << codec << " sound";
  if (!a) return {};
  return MonoSound(path, SoundLead(probe, a), "0:" + std::to_string(static_cast<int>(JsonNumber(*a, "index"))));
}

// Sectors [first, last] of a VOB as a file of their own.
void CutSectors(const fs::path& vob, int first, int last, const fs::path& out) {
  const auto data = quill_test::ReadBytes(vob);
  const std::size_t a = static_cast<std::size_t>(first) * kSector,
                    b = std::min(data.size(), static_cast<std::size_t>(last + 1) * kSector);
  ASSERT_LT(a, b);
  quill_test::WriteFile(
      out, std::string(data.begin() + static_cast<std::ptrdiff_t>(a), data.begin() + static_cast<std::ptrdiff_t>(b)));
}

// A stretch of a title that keeps its own stamps: one VOB.
struct Stretch {
  int base = 0;       // the number its first picture shows
  PlacedSound sound;  // its sound ("en") on a timeline whose 0 is its first picture
  PlacedSound de;     // the chapter titles' second sound stream
};

// What the stamped disc says of a title.
struct DiscTitle {
  double fps = 25;
  std::vector<Stretch> stretches;
  std::vector<int> chapterFirst;             // the number of each chapter's first I-picture
  std::vector<std::pair<int, int>> boxes;    // the first and last picture of each subtitle box
  std::vector<std::pair<int, int>> chapters;         // each chapter's first and last sector
};

// The first picture's stamp of a VOB, from its packets.
double FirstPictureStamp(const std::vector<PesPacket>& packets) {
  double first = 1e9;
  for (const PesPacket& p : packets)
    if (p.id == 0xE0 && p.pts >= 0) first = std::min(first, p.pts);
  return first;
}

// The sound a VOB's damage takes: its AC-3 "en" frames (768 bytes, 32 ms) any byte of which lies
// in a sector of `lost`, as stretches of seconds from the first picture.
std::vector<std::pair<double, double>> LostSound(const std::vector<PesPacket>& packets,
                                                 const std::function<bool(const PesPacket&)>& lost) {
  constexpr std::size_t kFrame = 768;
  constexpr double kFrameSeconds = 1536 / 48000.0;
  const double v0 = FirstPictureStamp(packets);
  std::vector<std::pair<double, double>> spans;
  std::size_t bytes = 0;
  std::optional<double> first;  // the stream's first frame starts its first packet (before the first picture)
  for (const PesPacket& p : packets) {
    if (p.id != 0xBD || p.substream != 0x80 || p.payload + 3 >= p.end) continue;
    if (!first) first = p.pts - v0;
    const std::size_t size = p.end - p.payload - 3;  // after the frame count and first-frame pointer
    if (lost(p)) {
      for (std::size_t f = bytes / kFrame; f <= (bytes + size - 1) / kFrame; ++f) {
        const double from = *first + static_cast<double>(f) * kFrameSeconds;
        if (!spans.empty() && spans.back().second >= from - 1e-6)
          spans.back().second = from + kFrameSeconds;
        else
          spans.emplace_back(from, from + kFrameSeconds);
      }
    }
    bytes += size;
  }
  return spans;
}

enum class Damage { Zeros, Random, NoSound, Sectors };
const char* const kDamageNames[] = {"12.6-12.9 s of pictures zeroed", "12.6-12.9 s of pictures random",
                                    "the AC-3 sound of 12-13 s padding", "five single sectors zeroed over 10-20 s"};

// Damages the copy `vob` of title 1's VOB as `damage` says, where the stamped disc's packets
// `disc` put it (a copy's packets keep their places, not all their stamps); returns the sound it
// takes, in seconds from the first picture, and in *span the seconds of the damage.
std::vector<std::pair<double, double>> DamageVob(const fs::path& vob, Damage damage, const DiscTitle& title,
                                                 const std::vector<PesPacket>& disc, std::pair<double, double>* span) {
  auto data = quill_test::ReadBytes(vob);
  const double v0 = FirstPictureStamp(disc);
  auto sound = [](const PesPacket& p) { return p.id == 0xBD && p.substream == 0x80; };
  std::vector<std::size_t> sectors;
  if (damage == Damage::Zeros || damage == Damage::Random) {
    // In the order pictures are sent: from the first video packet stamped in 12.6-12.9 s to the
    // next stamped video packet after the last one so stamped.
    std::size_t from = 0, to = 0;
    for (const PesPacket& p : disc) {
      if (p.id != 0xE0 || p.pts < 0) continue;
      if (p.pts - v0 >= 12.6 - 1e-6 && p.pts - v0 <= 12.9 + 1e-6) {
        if (!from) from = p.sector;
        to = 0;
      } else if (from && !to) {
        to = p.sector;
      }
    }
    for (std::size_t s = from; s < to; ++s) sectors.push_back(s);
    *span = {12.6, 12.9};
  } else if (damage == Damage::Sectors) {
    // Spread over chapter 2 (10-20 s): every other one the next sound pack, which holds only sound.
    const auto [first, last] = title.chapters[1];
    for (int i = 0; i < 5; ++i) {
      std::size_t at = static_cast<std::size_t>(first + (last - first) * (2 * i + 1) / 10);
      if (i % 2)
        for (const PesPacket& p : disc)
          if (p.sector >= at && sound(p)) {
            at = p.sector;
            break;
          }
      sectors.push_back(at);
    }
    *span = {10, 20};
  }
  std::mt19937 random(20261213);
  for (std::size_t s : sectors)
    for (std::size_t i = 0; i < kSector; ++i)
      data[s * kSector + i] = damage == Damage::Random ? static_cast<std::uint8_t>(random()) : 0;
  std::function<bool(const PesPacket&)> lost = [&](const PesPacket& p) {
    return std::find(sectors.begin(), sectors.end(), p.sector) != sectors.end();
  };
  int padded = 0;
  if (damage == Damage::NoSound) {
    lost = [&](const PesPacket& p) {
      return sound(p) && p.pts >= 0 && p.pts - v0 >= 12.0 - 1e-6 && p.pts - v0 <= 13.0 + 1e-6;
    };
    // Padding packets of the same size in their place.
    for (const PesPacket& p : disc)
      if (lost(p)) {
        data[p.header - 3] = 0xBE;
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(p.header),
                  data.begin() + static_cast<std::ptrdiff_t>(p.end), 0xFF);
        ++padded;
      }
    *span = {12.0, 13.0};
  }
  quill_test::WriteFile(vob, std::string(data.begin(), data.end()));
  std::string where;
  for (std::size_t s : sectors) where += " " + std::to_string(s);
  if (sectors.size() > 5) where = " " + std::to_string(sectors.front()) + "-" + std::to_string(sectors.back());
  std::printf("[ measured ] damage (%s): sectors%s changed, %d sound packets made padding\n",
              kDamageNames[static_cast<int>(damage)], where.c_str(), padded);
  return LostSound(disc, lost);
}

// An output file read back.
struct Output {
  Pictures pictures;
  PlacedSound sound;
  std::int64_t soundFrom = 0;  // the first sample judged
  double fps = 25;
};

// Where output picture k's sound must come from: the stretch of the disc whose picture it
// shows, and how much later on that stretch's timeline than on the output's.
struct Place {
  const Stretch* stretch = nullptr;
  double shift = 0;
};

class ConvertJumpsTest : public ConversionTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists(fs::path(outsidetest::JumpsVideoTs()) / "VIDEO_TS.IFO"))
        << "no jumps disc (target jumps_dvd)";
    scratch_ = new outsidetest::ScratchDir();
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
    titles_.clear();
  }

  // The copy of the disc whose I- and P-pictures carry no stamps, made once.
  static std::string StrippedDisc() {
    const fs::path copy = scratch_->path() / "stripped" / "VIDEO_TS";
    if (!fs::exists(copy)) {
      fs::create_directories(copy.parent_path());
      StrippedCopy(outsidetest::JumpsVideoTs(), copy.parent_path());
    }
    return copy.string();
  }

  // A scratch disc `name` of disc's title `title` (from 0) alone, to damage: its own title set and
  // the disc's IFO (title sets are read as they are chosen). Returns its VIDEO_TS folder.
  static fs::path CopyTitleSet(const std::string& disc, int title, const std::string& name) {
    const fs::path copy = scratch_->path() / name / "VIDEO_TS";
    fs::remove_all(copy);
    fs::create_directories(copy);
    const std::string set = "VTS_0" + std::to_string(title + 1);
    for (const std::string& file : {std::string("VIDEO_TS.IFO"), std::string("VIDEO_TS.BUP"), set + "_0.IFO",
                                    set + "_0.BUP", set + "_1.VOB"})
      fs::copy_file(fs::path(disc) / file, copy / file);
    return copy;
  }

  // What the stamped disc says of title `title` (from 0), read once.
  const DiscTitle& Disc(int title) {
    auto found = titles_.find(title);
    if (found != titles_.end()) return found->second;
    DiscTitle& d = titles_[title];
    const std::string disc = outsidetest::JumpsVideoTs();
    const fs::path vob = fs::path(disc) / ("VTS_0" + std::to_string(title + 1) + "_1.VOB");
    const auto packets = Packets(quill_test::ReadBytes(vob));
    const int chapters = ChapterCount(disc, title);
    const ChapterRange whole = ReadRange(disc, title, 0, 0);
    d.fps = whole.height == 576 ? 25.0 : 30000.0 / 1001;
    for (int c = 0; c < chapters; ++c) {
      const ChapterRange r = ReadRange(disc, title, c, c);
      d.chapters.emplace_back(r.start, r.end);
      const fs::path cut = scratch_->path() / ("title" + std::to_string(title + 1) + "-" + std::to_string(c) + ".vob");
      CutSectors(vob, r.start, r.end, cut);
      // The chapter's first I-picture is the first at its start sector.
      const Pictures intra = ReadPictures(cut.string(), whole.width, whole.height, "eq(pict_type\\,I)", 1);
      d.chapterFirst.push_back(intra.number.empty() ? -1 : intra.number[0]);
      if (title >= 4) {
        // Each VOB of a seam title is a stretch judged by its own stamps.
        Stretch s;
        const auto probe = Probe(cut.string(), false);
        const Pictures first = ReadPictures(cut.string(), whole.width, whole.height, "", 1);
        s.base = first.number.empty() ? -1 : first.number[0];
        s.sound = DiscSound(cut.string(), probe, "ac3");
        AddBoxes(cut.string(), probe, s.base, &d);
        d.stretches.push_back(std::move(s));
      }
    }
    if (title < 4) {
      Stretch s;
      s.base = d.chapterFirst.front();
      const auto probe = Probe(vob.string(), false);
      s.sound = DiscSound(vob.string(), probe, "ac3");
      s.de = DiscSound(vob.string(), probe, "mp2");
      AddBoxes(vob.string(), probe, s.base, &d);
      d.stretches.push_back(std::move(s));
    }
    // What makes a chapter's start a test: the sound sent beside its first picture is stamped
    // well before it, since the multiplex sends pictures ahead by the decoder buffer's delay.
    std::string firsts;
    for (std::size_t c = 0; c < d.chapters.size(); ++c) {
      firsts += " " + std::to_string(d.chapterFirst[c]);
      if (c == 0 || title >= 4) continue;
      double picture = -1, sound = -1;
      for (const PesPacket& p : packets) {
        if (p.sector < static_cast<std::size_t>(d.chapters[c].first) || p.pts < 0) continue;
        if (picture < 0 && p.id == 0xE0) picture = p.pts;
        if (picture >= 0 && p.id == 0xBD && p.substream == 0x80) {
          sound = p.pts;
          break;
        }
      }
      char line[64];
      std::snprintf(line, sizeof line, " (sound beside it stamped %.3f s before)", picture - sound);
      firsts += line;
      EXPECT_GT(picture - sound, 0.2) << "chapter " << c + 1 << " of title " << title + 1;
    }
    std::printf("[ measured ] jumps disc, title %d: chapters' first I-pictures%s; %zu subtitle boxes\n", title + 1,
                firsts.c_str(), d.boxes.size());
    return d;
  }

  // The subtitle boxes of a stretch as the stamps and display times of their packets say, against
  // its first picture, numbered `base`.
  static void AddBoxes(const std::string& path, const nlohmann::json& probe, int base, DiscTitle* d) {
    const auto r = enctest::Run(
        {"ffprobe", "-v", "error", "-print_format", "json", "-select_streams", "s:0", "-show_frames", path});
    const auto frames = nlohmann::json::parse(r.out, nullptr, false);
    const auto* v = probe.is_null() ? nullptr : StreamOfType(probe, "video");
    ASSERT_TRUE(v && frames.contains("frames")) << path << ": no pictures or no subtitles";
    const double v0 = JsonNumber(*v, "start_time");
    for (const auto& f : frames["frames"]) {
      const double at = JsonNumber(f, "pts_time") - v0;
      const double from = at + JsonNumber(f, "start_display_time") / 1000,
                   to = at + JsonNumber(f, "end_display_time") / 1000;
      d->boxes.emplace_back(base + static_cast<int>(std::ceil(from * d->fps - 1e-6)),
                            base + static_cast<int>(std::ceil(to * d->fps - 1e-6)) - 1);
    }
  }

  // Converts as `s` says and reads the file back.
  Output ConvertAndRead(TConversionSettings s, const Kind& kind) {
    if (kind.kind == 2) {
      s.codec = CodecIdNamed(kind.codec);
      EXPECT_GE(s.codec, 0) << kind.codec << " is not in the codec list";
    }
    Output o;
    TConvertThread* t = Run(s);
    EXPECT_EQ(t->Outcome(), TConvertOutcome::Completed) << ErrorText;
    const auto probe = Probe(s.outputFile, false);
    const auto* v = probe.is_null() ? nullptr : StreamOfType(probe, "video");
    EXPECT_TRUE(v) << s.outputFile << " has no pictures";
    if (!v) return o;
    o.fps = range_.height == 576 ? 25.0 : 30000.0 / 1001;
    o.pictures = ReadPictures(s.outputFile, static_cast<int>(JsonNumber(*v, "width")),
                              static_cast<int>(JsonNumber(*v, "height")));
    o.sound = OutputSound(s.outputFile, probe, kind.kind == 2);
    o.soundFrom = kind.kind == 2 ? kMp3Delay : 0;
    return o;
  }

  // A number that its neighbours agree with: a damaged picture's bar code may read as any number.
  static bool Trusted(const Output& o, std::size_t k) {
    const auto& n = o.pictures.number;
    if (k >= n.size() || n[k] < 0) return false;
    return (k > 0 && n[k - 1] == n[k] - 1) || (k + 1 < n.size() && n[k + 1] == n[k] + 1);
  }

  static bool PlaceOf(const Output& o, const DiscTitle& d, double t, Place* place) {
    const auto k = static_cast<std::size_t>(std::max(0.0, std::floor(t * o.fps)));
    if (!Trusted(o, k)) return false;
    const int n = o.pictures.number[k];
    for (const Stretch& s : d.stretches)
      if (n >= s.base) place->stretch = &s;
    if (!place->stretch) return false;
    place->shift = (n - place->stretch->base) / d.fps - static_cast<double>(k) / o.fps;
    return true;
  }

  // The sound over [t, t + 0.2 s) of the output against its pictures' own: how late, and the
  // correlation; false where that stretch's pictures are not one run of one stretch's pictures
  // or the disc has no sound there.
  static bool SoundAt(const Output& o, const DiscTitle& d, double t, bool de, std::pair<double, double>* offset) {
    Place a, b;
    if (!PlaceOf(o, d, t, &a) || !PlaceOf(o, d, t + 0.2, &b) || a.stretch != b.stretch ||
        std::abs(a.shift - b.shift) > 1e-6)
      return false;
    const PlacedSound& ref = de ? a.stretch->de : a.stretch->sound;
    const std::int64_t from = std::llround((t + a.shift) * kRate);
    if (from < ref.first || from + std::llround(0.2 * kRate) > ref.End()) return false;
    // Sound a DVD multiplex sends beside a picture is stamped up to half a second before it:
    // the search reaches past that.
    *offset = Offset(o.sound, ref, t, 0.2, a.shift, 0.6);
    return true;
  }

  // Holds the sound at each of `at` (output seconds) to its pictures' own within 5 ms, and at
  // each of `where` where its pictures allow; returns the figures as text.
  static std::string ExpectSoundInStep(const Output& o, const DiscTitle& d, const std::vector<double>& at,
                                       bool de = false, const std::vector<double>& where = {}) {
    std::string text;
    std::vector<std::pair<double, bool>> windows;
    for (double t : at) windows.emplace_back(t, true);
    for (double t : where) windows.emplace_back(t, false);
    std::sort(windows.begin(), windows.end());
    for (const auto& [t, must] : windows) {
      std::pair<double, double> off;
      char line[96];
      const bool judged = SoundAt(o, d, t, de, &off);
      if (!judged && !must) continue;
      if (!judged) {
        std::snprintf(line, sizeof line, " %.2f s: not judged;", t);
        ADD_FAILURE() << "no run of one stretch's pictures with the disc's sound at " << t << " s to judge";
      } else {
        std::snprintf(line, sizeof line, " %.2f s: %+.1f ms (%.3f);", t, off.first * 1000, off.second);
        EXPECT_GT(off.second, 0.9) << "not the disc's sound from " << t << " s";
        EXPECT_NEAR(off.first * 1000, 0.0, 5.0) << "the sound from " << t << " s is late by this many ms";
      }
      text += line;
    }
    return text;
  }

  // The output's silent stretches (10 ms windows, 5 ms apart, below -50 dB), and of them those
  // where the disc sounds outside `lost` (the damage's lost sound, give or take an AC-3 frame).
  struct Silence {
    double longest = 0, total = 0, wrong = 0;  // seconds
    double firstWrong = -1;                    // output seconds
  };
  static Silence SilenceOf(const Output& o, const DiscTitle& d,
                           const std::vector<std::pair<double, double>>& lost = {}) {
    constexpr std::int64_t kWindow = 441, kStep = 220;
    Silence s;
    double run = 0;
    const std::int64_t end = std::llround(o.pictures.number.size() / o.fps * kRate) - kWindow;
    for (std::int64_t a = o.soundFrom; a < end; a += kStep) {
      const bool silent = LevelDb(o.sound, a, a + kWindow) < -50;
      run = silent ? run + kStep / kRate : 0;
      s.longest = std::max(s.longest, run);
      if (!silent) continue;
      s.total += kStep / kRate;
      Place p;
      if (!PlaceOf(o, d, (a + kWindow / 2) / kRate, &p)) continue;
      const double r = a / kRate + p.shift;
      bool excused = false;
      for (const auto& [from, to] : lost) excused = excused || (r + 0.01 > from - 0.032 && r < to + 0.032);
      const std::int64_t ra = std::llround(r * kRate);
      if (!excused && LevelDb(p.stretch->sound, ra, ra + kWindow) > -30) {
        if (s.firstWrong < 0) s.firstWrong = a / kRate;
        s.wrong += kStep / kRate;
      }
    }
    return s;
  }

  // Where an output picture's number does not follow the one before, over pictures [from, to):
  // " k: a->b" for each.
  static std::string Breaks(const Output& o, std::size_t from = 1, std::size_t to = SIZE_MAX) {
    std::string text;
    const auto& n = o.pictures.number;
    for (std::size_t k = std::max<std::size_t>(from, 1); k < std::min(to, n.size()); ++k)
      if (n[k] != n[k - 1] + 1 && text.size() < 200)
        text += " " + std::to_string(k) + ": " + std::to_string(n[k - 1]) + "->" + std::to_string(n[k]);
    return text;
  }

  static std::size_t FirstShowing(const Output& o, int atLeast) {
    const auto& n = o.pictures.number;
    for (std::size_t k = 0; k < n.size(); ++k)
      if (n[k] >= atLeast && Trusted(o, k)) return k;
    return n.size();
  }

  // Each subtitle box of the disc within the output's pictures is drawn on exactly the pictures
  // its stamp and duration give, within one picture; none elsewhere. Returns the figures.
  static std::string ExpectSubtitles(const Output& o, const DiscTitle& d) {
    const auto& n = o.pictures.number;
    const auto& box = o.pictures.box;
    // The grey band against the box: the threshold between the darkest and brightest middle.
    const double lo = *std::min_element(box.begin(), box.end()), hi = *std::max_element(box.begin(), box.end());
    const double threshold = (lo + hi) / 2;
    std::string text;
    std::vector<bool> explained(n.size(), false);
    const int firstShown = n.front(), lastShown = n.back();
    for (const auto& [first, last] : d.boxes) {
      if (first < firstShown || last > lastShown) continue;
      int drawnFirst = -1, drawnLast = -1, drawn = 0;
      for (std::size_t k = 0; k < n.size(); ++k) {
        if (n[k] < first - 3 || n[k] > last + 3) continue;
        explained[k] = true;
        if (box[k] <= threshold) continue;
        if (drawnFirst < 0) drawnFirst = n[k];
        drawnLast = n[k];
        ++drawn;
      }
      text += " box " + std::to_string(first) + "-" + std::to_string(last) + " drawn on " + std::to_string(drawnFirst) +
              "-" + std::to_string(drawnLast) + ";";
      const std::string name = "the box of pictures " + std::to_string(first) + "-" + std::to_string(last);
      EXPECT_NEAR(drawnFirst, first, 1) << name << " starts on the wrong picture";
      EXPECT_NEAR(drawnLast, last, 1) << name << " ends on the wrong picture";
      EXPECT_EQ(drawn, drawnLast - drawnFirst + 1) << name << " is not drawn throughout";
    }
    int stray = 0;
    for (std::size_t k = 0; k < n.size(); ++k) stray += !explained[k] && box[k] > threshold;
    EXPECT_EQ(stray, 0) << "pictures with a box where the disc has none";
    // A box is white on the band's grey (Y 64): no box at all would leave both ends grey.
    EXPECT_GT(hi - lo, 80) << "no box drawn";
    return text;
  }

  static outsidetest::ScratchDir* scratch_;
  static std::map<int, DiscTitle> titles_;
};

outsidetest::ScratchDir* ConvertJumpsTest::scratch_ = nullptr;
std::map<int, DiscTitle> ConvertJumpsTest::titles_;

const char* const kChapterTitles[] = {"PAL closed GOPs", "NTSC closed GOPs", "PAL open GOPs", "NTSC open GOPs"};
const char* const kSeamTitles[] = {"PAL, second VOB's sound 120 ms ahead", "PAL, 200 ms ahead", "PAL, 40 ms after",
                                   "NTSC, 150 ms ahead", "NTSC, 40 ms after"};

struct ChapterCase {
  int title;  // from 0
  bool stripped;
  int first, last;  // chapters, from 0
  const Kind* kind;
  bool de;  // the second sound stream
};

// The chapter titles' table: each title, as stamped and stripped, chapter 2, 3 and 2-3, each
// kind of file; the second sound stream on chapter 2's VCD.
std::vector<ChapterCase> ChapterCases(bool stripped) {
  std::vector<ChapterCase> cases;
  for (int title = 0; title < 4; ++title) {
    for (auto [first, last] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{1, 2}})
      for (const Kind& kind : kKinds) cases.push_back({title, stripped, first, last, &kind, false});
    cases.push_back({title, stripped, 1, 1, &kKinds[0], true});
  }
  // Under the sanitizers a conversion takes many times as long: a closed and an open GOP
  // title, one seek each, as a VCD and an AVI.
  if (kSanitized) cases = {{0, stripped, 1, 1, &kKinds[0], false}, {3, stripped, 2, 2, &kKinds[2], false}};
  return cases;
}

class ConvertChaptersTest : public ConvertJumpsTest {
 protected:
  void ConvertChapters(const ChapterCase& c) {
    const std::string disc = c.stripped ? StrippedDisc() : outsidetest::JumpsVideoTs();
    const DiscTitle& d = Disc(c.title);
    const std::string label = std::string(c.stripped ? "stripped" : "stamped") + " title " +
                              std::to_string(c.title + 1) + " (" + kChapterTitles[c.title] + "), chapters " +
                              std::to_string(c.first + 1) + "-" + std::to_string(c.last + 1) + ", " + c.kind->name +
                              (c.de ? ", \"de\" sound" : "");
    SCOPED_TRACE(label);
    videoTs_ = disc;
    auto s = Settings(c.kind->kind, c.title, c.first, c.last,
                      Path("t" + std::to_string(c.title + 1) + "-" + std::to_string(c.first) + std::to_string(c.last) +
                           (c.de ? "de" : "") + c.kind->file));
    s.audioStream = c.de ? 1 : 0;
    s.subtitle = 0;
    const Output o = ConvertAndRead(s, *c.kind);
    ASSERT_GT(o.pictures.number.size(), 100u) << "too few pictures";
    const double seconds = o.pictures.number.size() / o.fps;
    // The start (after an AVI's coder delay), the middle and the end.
    const std::string sound =
        ExpectSoundInStep(o, d, {static_cast<double>(o.soundFrom) / kRate, seconds / 2 - 0.1, seconds - 0.3}, c.de);
    const Silence silence = SilenceOf(o, d);
    const std::string boxes = ExpectSubtitles(o, d);
    std::printf(
        "[ measured ] %s: first picture %d (the chapter's first I-picture %d), last %d, breaks:%s; sound late"
        "%s silent where the disc sounds %.0f ms (from %.2f s);%s\n",
        label.c_str(), o.pictures.number.front(), d.chapterFirst[c.first], o.pictures.number.back(), Breaks(o).c_str(),
        sound.c_str(), silence.wrong * 1000, silence.firstWrong, boxes.c_str());
    EXPECT_EQ(o.pictures.number.front(), d.chapterFirst[c.first]) << "the first picture is not the chapter's first";
    EXPECT_EQ(Breaks(o), "") << "pictures out of order";
    EXPECT_EQ(silence.wrong, 0) << "silent from " << silence.firstWrong << " s where the disc sounds";
  }
};

TEST_F(ConvertChaptersTest, AChapterRangeStartsAtItsFirstIPictureWithItsOwnSoundAndSubtitles) {
  for (const ChapterCase& c : ChapterCases(false)) ConvertChapters(c);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConvertChaptersTest, AChapterRangeWhoseIAndPPicturesAreUnstampedKeepsItsOwnSoundAndSubtitles) {
  for (const ChapterCase& c : ChapterCases(true)) ConvertChapters(c);
  EXPECT_TRUE(boxes_.empty());
}

// The seam titles: each title, stamped and stripped, whole, each kind of file, with its subtitles;
// then two of them damaged where their second VOB begins.
TEST_F(ConvertJumpsTest, SoundAndSubtitlesAfterASeamWhereTheStampsStartAgainKeepToTheirOwnPictures) {
  for (int title = 4; title < 9; ++title)
    for (bool stripped : {false, true})
      for (const Kind& kind : kKinds) {
        // Under the sanitizers: the largest lead and the sound that follows, one of each standard.
        if (kSanitized && !((title == 5 && !stripped && kind.kind == 0) || (title == 8 && stripped && kind.kind == 2)))
          continue;
        const DiscTitle& d = Disc(title);
        const std::string label = std::string(stripped ? "stripped" : "stamped") + " title " +
                                  std::to_string(title + 1) + " (" + kSeamTitles[title - 4] + "), " + kind.name;
        SCOPED_TRACE(label);
        videoTs_ = stripped ? StrippedDisc() : outsidetest::JumpsVideoTs();
        auto s = Settings(kind.kind, title, 0, 1, Path("seam" + std::to_string(title + 1) + kind.file));
        s.subtitle = 0;
        const Output o = ConvertAndRead(s, kind);
        if (o.pictures.number.size() < 100) {
          ADD_FAILURE() << "too few pictures";
          continue;
        }
        // The second VOB's first picture, and every picture of both in order.
        const std::size_t seam = FirstShowing(o, d.stretches[1].base);
        const double at = seam / o.fps, end = o.pictures.number.size() / o.fps;
        const std::string sound = ExpectSoundInStep(
            o, d, {o.soundFrom / kRate, at / 2, at - 0.25, at + 0.05, at + 0.5, (at + end) / 2, end - 0.3});
        const Silence silence = SilenceOf(o, d);
        const std::string breaks = Breaks(o);
        const std::string boxes = ExpectSubtitles(o, d);
        std::printf(
            "[ measured ] %s: pictures %d-%d then %d-%d, breaks:%s; sound late%s silent where the disc "
            "sounds %.0f ms (from %.2f s);%s\n",
            label.c_str(), o.pictures.number.front(), seam ? o.pictures.number[seam - 1] : -1,
            seam < o.pictures.number.size() ? o.pictures.number[seam] : -1, o.pictures.number.back(), breaks.c_str(),
            sound.c_str(), silence.wrong * 1000, silence.firstWrong, boxes.c_str());
        EXPECT_EQ(o.pictures.number.front(), d.stretches[0].base);
        // The first VOB's pictures to its last, then the second's from its first to its last.
        const int lastOfFirst = static_cast<int>(std::lround(8 * d.fps)) - 1, base = d.stretches[1].base;
        EXPECT_EQ(breaks,
                  " " + std::to_string(seam) + ": " + std::to_string(lastOfFirst) + "->" + std::to_string(base));
        EXPECT_EQ(o.pictures.number.back(), base + lastOfFirst);
        EXPECT_EQ(silence.wrong, 0) << "silent from " << silence.firstWrong << " s where the disc sounds";
      }

  // Damage where the second VOB begins: its first intra picture lost, the pictures after it
  // decoded against the first VOB's. From the second's next intra picture on, its sound plays
  // with its own pictures to the end; silence only where the damage took the sound.
  for (int title : {5, 7}) {
    if (kSanitized && title != 5) continue;
    const DiscTitle& d = Disc(title);
    const std::string name = "VTS_0" + std::to_string(title + 1);
    const fs::path vob = fs::path(outsidetest::JumpsVideoTs()) / (name + "_1.VOB");
    const fs::path copy = CopyTitleSet(outsidetest::JumpsVideoTs(), title, "seam-damaged");
    const std::size_t first = static_cast<std::size_t>(d.chapters[1].first);
    auto data = quill_test::ReadBytes(copy / (name + "_1.VOB"));
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(first * kSector),
              data.begin() + static_cast<std::ptrdiff_t>((first + 30) * kSector), 0);
    quill_test::WriteFile(copy / (name + "_1.VOB"), std::string(data.begin(), data.end()));
    // The sound the zeroed sectors held, on the second VOB's own timeline.
    const fs::path cut = scratch_->path() / "seam-cut.vob";
    CutSectors(vob, d.chapters[1].first, d.chapters[1].second, cut);
    const auto packets = Packets(quill_test::ReadBytes(cut));
    const auto lost = LostSound(packets, [](const PesPacket& p) { return p.sector < 30; });
    for (const Kind& kind : {kKinds[0], kKinds[2]}) {
      if (kSanitized && kind.kind == 2) continue;
      const std::string label = "title " + std::to_string(title + 1) + " (" + kSeamTitles[title - 4] +
                                "), the second VOB's first 30 sectors zeroed, " + kind.name;
      SCOPED_TRACE(label);
      videoTs_ = copy.string();
      const Output o =
          ConvertAndRead(Settings(kind.kind, title, 0, 1, Path("seam-damaged" + std::string(kind.file))), kind);
      if (o.pictures.number.size() < 100) {
        ADD_FAILURE() << "too few pictures";
        continue;
      }
      const int base = d.stretches[1].base, lastOfFirst = static_cast<int>(std::lround(8 * d.fps)) - 1;
      const double before = FirstShowing(o, base) / o.fps, end = o.pictures.number.size() / o.fps;
      // From the second's second GOP on: its first is lost.
      const double after = FirstShowing(o, base + 2 * (title == 5 ? 12 : 15)) / o.fps;
      std::vector<double> windows = {o.soundFrom / kRate, 4.0, 7.0};
      for (double t = after; t < end - 0.3; t += 1.0) windows.push_back(t);
      windows.push_back(end - 0.3);
      const std::string sound = ExpectSoundInStep(o, d, windows);
      const Silence silence = SilenceOf(o, d, lost);
      std::printf("[ measured ] %s: pictures %d-%d, the second's from %.2f s; sound late%s silent %.0f ms in all, "
                  "where the disc sounds %.0f ms (from %.2f s)\n",
                  label.c_str(), o.pictures.number.front(), o.pictures.number.back(), before, sound.c_str(),
                  silence.total * 1000, silence.wrong * 1000, silence.firstWrong);
      EXPECT_EQ(o.pictures.number.front(), 0);
      EXPECT_EQ(o.pictures.number.back(), base + lastOfFirst);
      EXPECT_LT(after, end - 1) << "no pictures of the second VOB's second GOP";
      EXPECT_EQ(silence.wrong, 0) << "silent from " << silence.firstWrong << " s where the disc sounds";
    }
  }
  EXPECT_TRUE(boxes_.empty());
}

// Damage on copies of title 1, stamped and stripped, whole, as a VCD and an AVI.
TEST_F(ConvertJumpsTest, SoundAfterDamageKeepsToItsOwnPictures) {
  const DiscTitle& d = Disc(0);
  const auto disc = Packets(quill_test::ReadBytes(fs::path(outsidetest::JumpsVideoTs()) / "VTS_01_1.VOB"));
  for (Damage damage : {Damage::Zeros, Damage::Random, Damage::NoSound, Damage::Sectors})
    for (bool stripped : {false, true}) {
      // Under the sanitizers: the sound taken away, on the stripped disc, as a VCD.
      if (kSanitized && !(damage == Damage::NoSound && stripped)) continue;
      const fs::path copy =
          CopyTitleSet(stripped ? StrippedDisc() : outsidetest::JumpsVideoTs(), 0, "damaged");
      std::pair<double, double> span;
      const auto lost = DamageVob(copy / "VTS_01_1.VOB", damage, d, disc, &span);
      double lostSeconds = 0;
      std::string lostText;
      for (const auto& [a, b] : lost) {
        lostSeconds += b - a;
        char line[48];
        std::snprintf(line, sizeof line, " %.3f-%.3f s", a, b);
        lostText += line;
      }
      for (const Kind& kind : {kKinds[0], kKinds[2]}) {
        if (kSanitized && kind.kind == 2) continue;
        const std::string label = std::string(stripped ? "stripped" : "stamped") + " title 1, " +
                                  kDamageNames[static_cast<int>(damage)] + ", " + kind.name;
        SCOPED_TRACE(label);
        videoTs_ = copy.string();
        const Output o = ConvertAndRead(Settings(kind.kind, 0, 0, 2, Path(std::string("damaged") + kind.file)), kind);
        if (o.pictures.number.size() < 100) {
          ADD_FAILURE() << "too few pictures";
          continue;
        }
        // From the first picture past the damage (half a second on) to the end.
        const std::size_t after = FirstShowing(o, static_cast<int>(std::lround((span.second + 0.5) * d.fps)));
        const std::size_t before = FirstShowing(o, static_cast<int>(std::lround((span.first - 0.1) * d.fps)));
        const double at = after / o.fps, end = o.pictures.number.size() / o.fps;
        // Before the damage and the sound it takes, then from the damage's end on.
        const double clean = lost.empty() ? span.first : std::min(span.first, lost.front().first);
        std::vector<double> windows = {o.soundFrom / kRate, clean - 0.5};
        for (double t = at; t < end - 0.3; t += 1.0) windows.push_back(t);
        windows.push_back(end - 0.3);
        // Inside the damage: where a run of pictures allows, away from the sound it took.
        std::vector<double> inside;
        for (double t = clean; t < at; t += 0.5) {
          Place p;
          bool apart = PlaceOf(o, d, t, &p);
          for (const auto& [a, b] : lost) apart = apart && (t + p.shift + 0.2 < a - 0.032 || t + p.shift > b + 0.032);
          if (apart) inside.push_back(t);
        }
        const std::string sound = ExpectSoundInStep(o, d, windows, false, inside);
        const Silence silence = SilenceOf(o, d, lost);
        std::printf(
            "[ measured ] %s: sound lost%s (%.0f ms); pictures to %d, from %d to %d after it, breaks:%s; "
            "sound late%s silent %.0f ms in all, longest %.0f ms, where the disc sounds %.0f ms (from %.2f s)\n",
            label.c_str(), lostText.c_str(), lostSeconds * 1000, before ? o.pictures.number[before - 1] : -1,
            after < o.pictures.number.size() ? o.pictures.number[after] : -1, o.pictures.number.back(),
            Breaks(o).c_str(), sound.c_str(), silence.total * 1000, silence.longest * 1000, silence.wrong * 1000,
            silence.firstWrong);
        EXPECT_EQ(o.pictures.number.front(), 0);
        EXPECT_EQ(Breaks(o, 1, before), "") << "pictures before the damage out of order";
        EXPECT_LT(after, o.pictures.number.size()) << "no picture after the damage";
        EXPECT_EQ(Breaks(o, after + 1), "") << "pictures after the damage out of order";
        EXPECT_EQ(o.pictures.number.back(), static_cast<int>(std::lround(30 * d.fps)) - 1);
        EXPECT_EQ(silence.wrong, 0) << "silent from " << silence.firstWrong << " s where the disc sounds";
        EXPECT_LE(silence.total, lostSeconds + 0.032) << "more silence than the sound the damage took";
        if (damage == Damage::NoSound) {
          EXPECT_NEAR(silence.longest, lostSeconds, 0.032) << "the silence is not as long as the sound taken";
        }
      }
    }
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
