// The picture stream's decoder buffer model over a two-hour film, and the program end code
// put into the last pack of a multiplex, or into a file, built from their sources.
#include <gtest/gtest.h>

#include <encoders/decoder_buffer.h>
#include <encoders/encoding_session.h>
#include <encoders/mpeg_settings.h>
#include <encoders/stream_end.h>
#include <support/disc_checks.h>
#include <support/files.h>
#include <support/pack_header.h>
#include <support/scratch_dir.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using outside::DecoderBuffer;

constexpr std::int64_t kVcdRate = 1150000;
constexpr int kVcdBuffer = 20 * 16384;

// Walks n pictures of random sizes around the rate's share through the model and sums
// what arrived between them: what is in the buffer now, plus what left (the pictures and
// the stuffing), less what was there at the start.
std::int64_t ArrivedOver(DecoderBuffer buffer, std::int64_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  const double share = static_cast<double>(buffer.Parameters().maxRate) / av_q2d(buffer.Parameters().pictureRate);
  std::uniform_int_distribution<std::int64_t> size(static_cast<std::int64_t>(0.3 * share),
                                                   static_cast<std::int64_t>(1.6 * share));
  const double start = buffer.Fullness();
  double left = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t bits = std::min<std::int64_t>(size(random), static_cast<std::int64_t>(buffer.Fullness()));
    left += static_cast<double>(bits) + 8.0 * static_cast<double>(buffer.TakeOut(bits));
  }
  return static_cast<std::int64_t>(buffer.Fullness() + left - start);
}

TEST(DecoderBufferModel, OverTwoHoursTheBitsArrivedAreTheRateTimesTheTimeToTheBit) {
  struct Case {
    AVRational rate;
    std::int64_t pictures;
  };
  // Two hours at 29.97 and at 23.976 pictures a second, and at 25.
  for (const Case c : {Case{{30000, 1001}, 216000}, Case{{24000, 1001}, 172800}, Case{{25, 1}, 180000}}) {
    SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
    const DecoderBuffer::Params stream = DecoderBuffer::For(kVcdRate, kVcdRate, kVcdBuffer, c.rate);
    const std::int64_t exact = kVcdRate * c.pictures * c.rate.den / c.rate.num;  // rounded down once
    EXPECT_EQ(ArrivedOver(DecoderBuffer(stream, 0.7 * kVcdBuffer), c.pictures, 5), exact);
    EXPECT_EQ(DecoderBuffer(stream, 0).Parameters().ArrivedOver(kVcdRate, c.pictures), exact);

    // The rate control's own view truncates each picture's share: at 29.97 it loses 0.67
    // bit a picture, 144,000 bits over the film, 44 % of the buffer. Only an encoder
    // instance's mirror may count so.
    const std::int64_t truncated = ArrivedOver(DecoderBuffer(stream.RateControlView(), 0.7 * kVcdBuffer), c.pictures, 5);
    EXPECT_EQ(truncated, c.pictures * (kVcdRate * c.rate.den / c.rate.num));
    if (c.rate.den == 1001) {
      EXPECT_GT(exact - truncated, 100000);
    }
  }
}

TEST(DecoderBufferModel, AVariableRateStreamFillsAtItsPeakRateOnlyWhileThereIsRoom) {
  const DecoderBuffer::Params svcd = DecoderBuffer::For(0, 2516000, 112 * 16384, AVRational{30000, 1001});
  EXPECT_FALSE(svcd.constantRate);
  DecoderBuffer buffer(svcd, 0);
  // Empty pictures: the buffer fills at the peak rate, picture by picture, and stops one
  // bit short of full (as the rate control has it) without stuffing.
  std::int64_t total = 0;
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(buffer.TakeOut(0), 0);
    total = static_cast<std::int64_t>(buffer.Fullness());
  }
  EXPECT_EQ(total, svcd.ArrivedOver(2516000, 10));
  for (int n = 0; n < 100; ++n) EXPECT_EQ(buffer.TakeOut(0), 0);
  EXPECT_EQ(buffer.Fullness(), svcd.sizeBits - 1);
  EXPECT_EQ(buffer.PicturesTaken(), 110);
}

// ---- The program end code.

constexpr std::size_t kPack = 2324;

// A pack of the kind a VCD's (MPEG-1) or an SVCD's (MPEG-2) multiplex writes: its header,
// packets of the given codes and payload sizes, then zero bytes to the pack's end.
std::vector<std::uint8_t> Pack(bool mpeg2, std::int64_t scr90k,
                               const std::vector<std::pair<std::uint8_t, std::size_t>>& packets) {
  std::vector<std::uint8_t> p;
  quill_test::AppendPackHeader(&p, mpeg2, scr90k, 3528);  // 1411200 bit/s
  for (const auto& [code, bytes] : packets) {
    for (std::uint8_t b : {0, 0, 1}) p.push_back(b);
    p.push_back(code);
    p.push_back(static_cast<std::uint8_t>(bytes >> 8));
    p.push_back(static_cast<std::uint8_t>(bytes));
    p.insert(p.end(), bytes, code == 0xBE ? 0xFF : 0x5A);
  }
  p.resize(kPack, 0);
  return p;
}

bool EndsInEndCode(const std::vector<std::uint8_t>& p) {
  return p.size() == kPack && p[kPack - 4] == 0 && p[kPack - 3] == 0 && p[kPack - 2] == 1 && p[kPack - 1] == 0xB9;
}

// The packets a pack holds, as (code, payload bytes), and what follows them.
std::vector<std::pair<std::uint8_t, std::size_t>> Packets(const std::vector<std::uint8_t>& p, bool mpeg2,
                                                          std::size_t* end) {
  std::vector<std::pair<std::uint8_t, std::size_t>> out;
  std::size_t at = mpeg2 ? 14 : 12;
  while (at + 6 <= p.size() && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] >= 0xBB) {
    const std::size_t bytes = (std::size_t{p[at + 4]} << 8) | p[at + 5];
    out.emplace_back(p[at + 3], bytes);
    at += 6 + bytes;
  }
  *end = at;
  return out;
}

TEST(ProgramEnd, GoesIntoTheZeroBytesOrThePaddingOfTheLastPackAndNothingElseMoves) {
  for (const bool mpeg2 : {false, true}) {
    SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
    const std::size_t header = mpeg2 ? 14 : 12;
    std::vector<std::uint8_t> extra;

    // Sound, padding and twenty zero bytes, as a VCD's sound sectors end: the code takes
    // the last four zero bytes.
    const std::size_t sound = 882, padding = kPack - header - 6 - sound - 6 - 20;
    std::vector<std::uint8_t> zeros = Pack(mpeg2, 90000, {{0xC0, sound}, {0xBE, padding}});
    const std::vector<std::uint8_t> before = zeros;
    ASSERT_TRUE(outside::PutProgramEnd(zeros.data(), zeros.size(), nullptr, &extra));
    EXPECT_TRUE(extra.empty());
    EXPECT_TRUE(EndsInEndCode(zeros));
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 4, zeros.begin()));

    // Picture data and a padding packet to the pack's end: the padding gives four bytes.
    const std::size_t video = 976, fill = kPack - header - 6 - video - 6;
    std::vector<std::uint8_t> padded = Pack(mpeg2, 90000, {{0xE0, video}, {0xBE, fill}});
    ASSERT_TRUE(outside::PutProgramEnd(padded.data(), padded.size(), nullptr, &extra));
    EXPECT_TRUE(extra.empty());
    EXPECT_TRUE(EndsInEndCode(padded));
    std::size_t end = 0;
    const auto packets = Packets(padded, mpeg2, &end);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], std::make_pair(std::uint8_t{0xE0}, video));
    EXPECT_EQ(packets[1], std::make_pair(std::uint8_t{0xBE}, fill - 4));
    EXPECT_EQ(end, kPack - 4);

    // Done already: nothing changes.
    std::vector<std::uint8_t> again = padded;
    ASSERT_TRUE(outside::PutProgramEnd(again.data(), again.size(), nullptr, &extra));
    EXPECT_EQ(again, padded);
    EXPECT_TRUE(extra.empty());
  }
}

TEST(ProgramEnd, APackFullOfPictureDataIsFollowedByAPaddingPackOneStepLater) {
  for (const bool mpeg2 : {false, true}) {
    SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
    const std::size_t header = mpeg2 ? 14 : 12;
    const std::vector<std::uint8_t> previous = Pack(mpeg2, 90000, {{0xE0, kPack - header - 6}});
    std::vector<std::uint8_t> last = Pack(mpeg2, 91200, {{0xE0, kPack - header - 6}});
    const std::vector<std::uint8_t> before = last;
    std::vector<std::uint8_t> extra;
    ASSERT_TRUE(outside::PutProgramEnd(last.data(), last.size(), previous.data(), &extra));
    EXPECT_EQ(last, before) << "the picture data stays whole";
    ASSERT_EQ(extra.size(), kPack);
    EXPECT_TRUE(EndsInEndCode(extra));
    // The same header but for its clock, one pack's step (1200 ticks) after the last.
    EXPECT_EQ(extra, [&] {
      std::vector<std::uint8_t> want = Pack(mpeg2, 92400, {{0xBE, kPack - header - 6 - 4}});
      want[kPack - 4] = 0;
      want[kPack - 3] = 0;
      want[kPack - 2] = 1;
      want[kPack - 1] = 0xB9;
      return want;
    }());
  }
  // What is no pack is left alone.
  std::vector<std::uint8_t> junk(kPack, 0x47), extra;
  EXPECT_FALSE(outside::PutProgramEnd(junk.data(), junk.size(), nullptr, &extra));
}

// The clock step of one 2324-byte pack at 3528 units of 50 bytes a second, in whole 90 kHz
// ticks as the multiplexer steps it: 2324 * 90000 / 176400.
constexpr std::int64_t kPackTicks = 1185;

// A pack of padding that ends with the program end code, at the clock `scr90k`.
std::vector<std::uint8_t> EndPack(bool mpeg2, std::int64_t scr90k) {
  const std::size_t header = mpeg2 ? 14 : 12;
  std::vector<std::uint8_t> want = Pack(mpeg2, scr90k, {{0xBE, kPack - header - 6 - 4}});
  want[kPack - 4] = 0;
  want[kPack - 3] = 0;
  want[kPack - 2] = 1;
  want[kPack - 1] = 0xB9;
  return want;
}

// A VCD multiplex may end in one of the all-zero sectors it writes to keep its sector rate:
// that sector becomes the padding pack that carries the code, clocked on from the last
// pack as the multiplexer's clock went on over the zero sectors.
TEST(ProgramEnd, AZeroSectorAfterTheLastPackBecomesAPaddingPackThatCarriesTheCode) {
  for (const bool mpeg2 : {false, true}) {
    SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
    const std::size_t header = mpeg2 ? 14 : 12;
    const std::vector<std::uint8_t> lastPack = Pack(mpeg2, 90000, {{0xE0, kPack - header - 6}});
    std::vector<std::uint8_t> extra;
    for (const int between : {0, 2}) {
      SCOPED_TRACE(std::to_string(between) + " zero sectors before it");
      std::vector<std::uint8_t> zero(kPack, 0);
      ASSERT_TRUE(outside::PutProgramEnd(zero.data(), zero.size(), lastPack.data(), &extra, between));
      EXPECT_TRUE(extra.empty()) << "the file must not grow";
      EXPECT_EQ(zero, EndPack(mpeg2, 90000 + (between + 1) * kPackTicks));
    }
    // A zero sector with no pack before it to take the header from is left as it is.
    const std::vector<std::uint8_t> zeros(kPack, 0);
    for (const std::uint8_t* before : {static_cast<const std::uint8_t*>(nullptr), zeros.data()}) {
      std::vector<std::uint8_t> zero(kPack, 0);
      EXPECT_FALSE(outside::PutProgramEnd(zero.data(), zero.size(), before, &extra));
      EXPECT_EQ(zero, std::vector<std::uint8_t>(kPack, 0));
    }
  }
}

// ---- The end code put into a closed file ------------------------------------------------

std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& sectors) {
  std::vector<std::uint8_t> out;
  for (const auto& s : sectors) out.insert(out.end(), s.begin(), s.end());
  return out;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  quill_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(EndProgramStream, AFileThatEndsInZeroSectorsEndsInThePackThatCarriesTheCodeAndDoesNotGrow) {
  quill_test::ScratchDir scratch("stream-end");
  const std::vector<std::uint8_t> zero(kPack, 0);
  const std::vector<std::uint8_t> video = Pack(false, 90000, {{0xE0, kPack - 12 - 6}});
  // A sound sector ends in 20 zero bytes.
  const std::vector<std::uint8_t> sound = Pack(false, 91185, {{0xC0, kPack - 12 - 6 - 20}});
  for (const int zeros : {1, 3}) {
    SCOPED_TRACE(std::to_string(zeros) + " zero sectors at the end");
    std::vector<std::vector<std::uint8_t>> sectors = {video, sound};
    sectors.insert(sectors.end(), static_cast<std::size_t>(zeros), zero);
    const std::filesystem::path path = scratch / ("zeros" + std::to_string(zeros) + ".mpg");
    Write(path, Concat(sectors));
    const outside::Status s = outside::EndProgramStream(path.string(), kPack);
    ASSERT_TRUE(s.ok()) << s.message;
    // Only the last sector changed: the pack the sound's sector is followed by, at the clock
    // the multiplexer's had reached over the zero sectors.
    sectors.back() = EndPack(false, 91185 + zeros * kPackTicks);
    EXPECT_EQ(quill_test::ReadBytes(path), Concat(sectors));
  }
}

// Where the code can go nowhere, the file is no program stream this writes: a failure that
// names the file, and the file left as it was.
TEST(EndProgramStream, AFileWithNoPlaceForTheCodeIsAFailureAndIsLeftAsItWas) {
  quill_test::ScratchDir scratch("stream-end");
  const std::vector<std::uint8_t> video = Pack(false, 90000, {{0xE0, kPack - 12 - 6}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> cut = Concat({video, video});
  cut.resize(cut.size() - 100);
  const Case cases[] = {
      {"only zero sectors", std::vector<std::uint8_t>(20 * kPack, 0)},
      {"zero sectors further back than the end is looked for",
       Concat({video, std::vector<std::uint8_t>(16 * kPack, 0)})},
      {"a last sector that is no pack", Concat({video, std::vector<std::uint8_t>(kPack, 0x47)})},
      {"a size that is no whole number of packs", cut},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = scratch / "bad.mpg";
    Write(path, c.bytes);
    const outside::Status s = outside::EndProgramStream(path.string(), kPack);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find(path.string()), std::string::npos) << s.message;
    EXPECT_EQ(quill_test::ReadBytes(path), c.bytes);
  }
  const outside::Status gone = outside::EndProgramStream((scratch / "gone.mpg").string(), kPack);
  EXPECT_FALSE(gone.ok()) << "a file that is not there";
  // A device keeps what it was given.
  EXPECT_TRUE(outside::EndProgramStream("/dev/null", kPack).ok());
}

// The pack of padding that must follow a last pack of data, on a disk that takes no more: a
// failure, and no pack cut short at the file's end.
TEST(EndProgramStream, AnEndPackTheDiskRefusesIsAFailureAndLeavesTheFileAsItWas) {
  quill_test::ScratchDir scratch("stream-end");
  const std::filesystem::path path = scratch / "full.mpg";
  const std::vector<std::uint8_t> bytes =
      Concat({Pack(false, 90000, {{0xE0, kPack - 12 - 6}}), Pack(false, 91185, {{0xE0, kPack - 12 - 6}})});
  Write(path, bytes);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Writes past the file's size fail as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes.size(), bytes.size()};
    setrlimit(RLIMIT_FSIZE, &limit);
    const outside::Status s = outside::EndProgramStream(path.string(), kPack);
    _exit(s.ok() ? 1 : s.message.find("File too large") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as success; 2: without the disk's reason";
  EXPECT_EQ(quill_test::ReadBytes(path), bytes);
}

// A real multiplex that ends in a zero sector: FFmpeg's VCD multiplexer writes one after the
// last pack where the sound's last time stamps cross the point at which its sector rate asks
// for one (the first at about 19.8 s of time stamps). The pictures come from the encoding
// session (ended as the program ends them), the sound from ffmpeg, a little longer than the
// pictures so that its last pack is the one that crosses. Ended, the file is a disc track.
TEST(EndProgramStream, AVcdMultiplexThatEndsInAZeroSectorBecomesADiscTrackOfTheSameSize) {
  quill_test::ScratchDir scratch("stream-end");
  const std::string pictures = (scratch / "pictures.mpg").string();
  outside::MpegSettings settings;
  settings.path = pictures;
  outside::SessionConfig config;
  ASSERT_TRUE(outside::BuildMpegConfig(settings, &config).ok());
  // 18.8 s: the pictures' last time stamp stays before the zero sector's point.
  constexpr int kPictures = 470;
  {
    outside::EncodingSession session;
    ASSERT_TRUE(session.Open(config).ok());
    std::vector<std::uint8_t> y(352 * 288), u(352 * 288 / 4, 128), v(352 * 288 / 4, 128);
    std::vector<std::int16_t> sound(2 * 1764, 0);
    for (int n = 0; n < kPictures; ++n) {
      // Diagonal ramps that move.
      for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>(16 + (i % 352 + i / 352 + 2 * n) % 200);
      const BYTE* planes[3] = {y.data(), u.data(), v.data()};
      const outside::Status s = session.Encode(planes, sound.data(), sound.size() * 2);
      ASSERT_TRUE(s.ok()) << s.message;
    }
    const outside::Status s = session.Finish();
    ASSERT_TRUE(s.ok()) << s.message;
  }
  const std::string path = (scratch / "zero-end.mpg").string();
  bool endsInZeros = false;
  double seconds = 19.28;
  while (!endsInZeros && seconds < 19.8) {
    seconds += 0.02;
    const std::string command = "ffmpeg -v error -nostdin -y -i " + pictures +
                                " -f lavfi -i sine=sample_rate=44100:duration=" + std::to_string(seconds) +
                                " -map 0:v -map 1:a -c:v copy -c:a mp2 -b:a 224k -ac 2 -f vcd -packetsize 2324 "
                                "-muxrate 1411200 -preload 440000 " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> file = quill_test::ReadBytes(path);
    endsInZeros = file.size() % kPack == 0 && file.size() > kPack &&
                  std::all_of(file.end() - kPack, file.end(), [](std::uint8_t b) { return b == 0; });
  }
  ASSERT_TRUE(endsInZeros) << "no sound length from 19.3 to 19.8 s ends the multiplex in a zero sector";
  std::printf("[ measured ] %.2f s of sound after %d pictures end the multiplex in a zero sector\n", seconds,
              kPictures);
  const std::uintmax_t size = std::filesystem::file_size(path);
  const outside::Status s = outside::EndProgramStream(path, kPack);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(std::filesystem::file_size(path), size);
  quill_test::ExpectDiscPlayable(path);
}

}  // namespace
