// The picture stream's decoder buffer model over a two-hour film, and the program end code
// put into the last pack of a multiplex, built from their sources.
#include <gtest/gtest.h>

#include <encoders/decoder_buffer.h>
#include <encoders/stream_end.h>
#include <support/pack_header.h>

#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace
