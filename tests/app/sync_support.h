// Helpers of the sync tests (convert_sync_test.cpp, convert_jumps_test.cpp): a VOB's packets
// read and changed in place, sound decoded and placed on a timeline whose 0 is a first picture,
// and where one sound lies against another by cross-correlation.
#pragma once

#include <support/sanitizers.h>
#include "conversion_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace synctest {

using namespace convtest;
using quill_test::kSanitized;

constexpr std::size_t kSector = 2048;

// A PES packet of a VOB's packs.
struct PesPacket {
  std::size_t sector;
  std::size_t header;        // offset in the VOB of the PES header's flags (the byte after the length)
  std::size_t payload, end;  // offsets of its payload (after the substream byte of 0xBD) and end
  int id;
  int substream = -1;  // of a private stream 1 packet
  double pts = -1;     // seconds, -1 without a stamp
};

// Every PES packet of the VOB's bytes, in order; a sector that is no pack is passed over.
inline std::vector<PesPacket> Packets(const std::vector<std::uint8_t>& data) {
  std::vector<PesPacket> packets;
  for (std::size_t base = 0; base + kSector <= data.size(); base += kSector) {
    const std::uint8_t* pack = data.data() + base;
    if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA || (pack[4] & 0xC0) != 0x40) continue;
    std::size_t pos = 14 + (pack[13] & 7);
    while (pos + 9 <= kSector) {
      const std::uint8_t* p = pack + pos;
      if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] == 0xB9) break;
      const std::size_t end = pos + 6 + ((std::size_t{p[4]} << 8) | p[5]);
      if (end > kSector) break;
      PesPacket packet{base / kSector, base + pos + 6, base + end, base + end, p[3]};
      if ((p[3] == 0xE0 || p[3] == 0xBD || (p[3] & 0xE0) == 0xC0) && (p[6] & 0xC0) == 0x80) {
        packet.payload = std::min(base + pos + 9 + p[8], base + end);
        if (p[7] & 0x80) {
          const std::uint8_t* t = p + 9;
          const std::int64_t ticks = (std::int64_t{t[0] & 0x0E} << 29) | (std::int64_t{t[1]} << 22) |
                                     (std::int64_t{t[2] & 0xFE} << 14) | (std::int64_t{t[3]} << 7) | (t[4] >> 1);
          packet.pts = static_cast<double>(ticks) / 90000.0;
        }
        if (p[3] == 0xBD && packet.payload < packet.end) packet.substream = data[packet.payload++];
      }
      packets.push_back(packet);
      pos = end;
    }
  }
  return packets;
}

// What taking the stamps off a VOB's I- and P-pictures did.
struct Stripped {
  int stamped = 0;   // video packets with a time stamp before
  int stripped = 0;  // of them, those of I- and P-pictures, now without
};

// Takes the time stamps (PTS and DTS) off every video packet whose first picture is an I- or
// P-picture: the flags are cleared and the fields after them moved up, the freed bytes
// turned into the header's stuffing, so every packet keeps its size and place.
inline Stripped StripAnchorStamps(const fs::path& vob) {
  std::vector<std::uint8_t> data = quill_test::ReadBytes(vob);
  std::vector<PesPacket> packets;
  std::vector<std::size_t> at;   // where each packet's payload starts in the picture stream
  std::vector<std::uint8_t> es;  // the picture stream, to find each packet's first picture
  for (const PesPacket& p : Packets(data)) {
    if (p.id != 0xE0 || p.payload == p.end) continue;
    packets.push_back(p);
    at.push_back(es.size());
    es.insert(es.end(), data.begin() + static_cast<std::ptrdiff_t>(p.payload),
              data.begin() + static_cast<std::ptrdiff_t>(p.end));
  }
  Stripped result;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    std::uint8_t* h = data.data() + packets[i].header;
    const std::uint8_t flags = h[1];
    if (!(flags & 0x80)) continue;
    ++result.stamped;
    // The stamp belongs to the first picture whose start code begins in this packet.
    const std::size_t end = i + 1 < packets.size() ? at[i + 1] : es.size();
    std::size_t pos = at[i];
    while (pos + 6 <= es.size() && pos < end &&
           !(es[pos] == 0 && es[pos + 1] == 0 && es[pos + 2] == 1 && es[pos + 3] == 0))
      ++pos;
    if (pos >= end || pos + 6 > es.size()) continue;
    const int type = (es[pos + 5] >> 3) & 7;  // after the 10-bit temporal reference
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

// Mono sound on a timeline whose 0 is a first picture's time.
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

// A sound stream of a file (ffmpeg's stream specifier, the first by default), decoded to mono
// at 44.1 kHz; `start` is where its first sample lies on the timeline, in seconds.
inline PlacedSound MonoSound(const std::string& path, double start, const std::string& stream = "0:a:0") {
  const auto pcm = enctest::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", stream, "-ac", "1", "-ar",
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
// stamps of a VOB or an MPEG file. `sound` is the sound stream, the first by default.
inline double SoundLead(const nlohmann::json& probe, const nlohmann::json* sound = nullptr) {
  const auto* v = StreamOfType(probe, "video");
  const auto* a = sound ? sound : StreamOfType(probe, "audio");
  if (!v || !a) return 0;
  return JsonNumber(*a, "start_time") - JsonNumber(*v, "start_time");
}

// The level of [from, to) of the timeline in dB of full scale (-200 for silence).
inline double LevelDb(const PlacedSound& s, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t k = from; k < to; ++k) sum += s.At(k) * s.At(k);
  const double rms = std::sqrt(sum / static_cast<double>(std::max<std::int64_t>(1, to - from)));
  return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200;
}

inline double Correlation(const std::vector<double>& x, const std::vector<double>& y, std::int64_t from,
                          std::int64_t to, std::int64_t lag, std::int64_t xFirst, std::int64_t yFirst) {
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

// Sums of `step` samples of [from, to) of the timeline, for a coarse search: the noise's power
// lies low, so the sums keep its correlation peak within a step of its place. *first is the
// timeline step of the first sum.
inline std::vector<double> Coarse(const PlacedSound& s, int step, std::int64_t from, std::int64_t to,
                                  std::int64_t* first) {
  *first = from >= 0 ? from / step : -((-from + step - 1) / step);
  std::vector<double> out;
  for (std::int64_t k = *first * step; k < to; k += step) {
    double sum = 0;
    for (int i = 0; i < step; ++i) sum += s.At(k + i);
    out.push_back(sum);
  }
  return out;
}

// How late (in seconds) the output's sound over the timeline's [from, from + seconds) comes
// against the reference's `shift` seconds later on its own timeline, searched within +-`search`
// seconds, and the correlation there.
inline std::pair<double, double> Offset(const PlacedSound& out, const PlacedSound& ref, double from, double seconds,
                                        double shift = 0, double search = 0.25) {
  constexpr int kStep = 4;
  const std::int64_t a = std::llround(from * kRate), b = std::llround((from + seconds) * kRate);
  const std::int64_t range = std::llround(search * kRate / kStep);
  // The reference moved onto the output's timeline.
  PlacedSound moved;
  const std::int64_t by = std::llround(shift * kRate);
  const std::int64_t margin = (range + 3) * kStep;
  for (std::int64_t k = a - margin; k < b + margin; ++k) moved.samples.push_back(ref.At(k + by));
  moved.first = a - margin;
  std::int64_t outFirst = 0, refFirst = 0;
  const auto outCoarse = Coarse(out, kStep, a, b + kStep, &outFirst);
  const auto refCoarse = Coarse(moved, kStep, a - margin, b + margin, &refFirst);
  std::int64_t best = 0;
  double bestC = -2;
  for (std::int64_t lag = -range; lag <= range; ++lag) {
    const double c = Correlation(outCoarse, refCoarse, a / kStep, b / kStep, lag, outFirst, refFirst);
    if (c > bestC) bestC = c, best = lag;
  }
  std::int64_t fine = best * kStep;
  bestC = -2;
  for (std::int64_t lag = best * kStep - 2 * kStep; lag <= best * kStep + 2 * kStep; ++lag) {
    const double c = Correlation(out.samples, moved.samples, a, b, lag, out.first, moved.first);
    if (c > bestC) bestC = c, fine = lag;
  }
  return {static_cast<double>(fine) / kRate, bestC};
}

// The sound of an output file on its pictures' timeline: an MPEG file places it by its stamps,
// an AVI plays it from its first sample.
inline PlacedSound OutputSound(const std::string& path, const nlohmann::json& probe, bool avi) {
  return MonoSound(path, avi ? 0.0 : SoundLead(probe));
}

// An AVI player plays the MP3 coder's delay (1,105 samples at 44.1 kHz) as silence before any
// sound; the sound of that stretch is left out so that the rest plays in step. Sound is judged
// from there on.
constexpr std::int64_t kMp3Delay = 1105;

struct Kind {
  int kind;
  const char* codec;  // of the AVI encoder's list
  const char* name;
  const char* file;
};

const Kind kKinds[] = {{0, "", "VCD", ".mpg"}, {1, "", "SVCD", ".mpg"}, {2, "DIVX", "AVI", ".avi"}};

// A copy of a disc's VIDEO_TS in `dir` whose I- and P-pictures carry no stamps; each VOB's
// counts printed and checked.
inline fs::path StrippedCopy(const fs::path& disc, const fs::path& dir) {
  const fs::path copy = dir / "VIDEO_TS";
  fs::copy(disc, copy, fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(copy)) {
    const fs::path vob = entry.path();
    if (vob.extension() != ".VOB") continue;
    const Stripped s = StripAnchorStamps(vob);
    std::printf("[ measured ] %s: the stamps of %d of its %d stamped video packets taken off\n", vob.filename().c_str(),
                s.stripped, s.stamped);
    // About a third of the pictures are I- or P-pictures (GOPs of I P B B ...).
    EXPECT_GT(s.stripped * 4, s.stamped) << vob;
    EXPECT_LT(s.stripped * 2, s.stamped) << vob;
    EXPECT_EQ(fs::file_size(vob), fs::file_size(disc / vob.filename()));
    // Taken off for good: none is left on an I- or P-picture.
    EXPECT_EQ(StripAnchorStamps(vob).stripped, 0) << vob;
  }
  return copy;
}

}  // namespace synctest
