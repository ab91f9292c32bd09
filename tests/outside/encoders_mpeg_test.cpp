// IMpegEnc through the COM runtime: the calls of a VCD or SVCD run, checked
// with ffprobe, the size limit, and the ways a run can fail.
#include <support/sanitizers.h>
#include <outside/encoders.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>

#include <sys/resource.h>

#include <support/disc_checks.h>
#include <support/files.h>

#include "disc_settings.h"
#include "encoders_support.h"

using namespace enctest;

namespace {

constexpr HRESULT kFileTooLarge = HRESULT_FROM_WIN32(223);

using quill_test::kSanitized;

void ConfigureVcd(IMpegEnc* e, const std::string& path, int height, double fps) {
  outsidetest::SetDiscSettings(e, true, path, 352, height, fps, 44100);
}

void ConfigureSvcd(IMpegEnc* e, const std::string& path, int height, double fps) {
  outsidetest::SetDiscSettings(e, false, path, 480, height, fps, 48000);
}

// The program's per-picture loop: encode, ask the size, tell the limit.
struct LoopResult {
  HRESULT hr = S_OK;
  int pictures = 0;
  int limitCalls = 0;
  std::string error;
};

LoopResult EncodeLoop(IMpegEnc* e, int w, int h, double fps, int rate, int count, double limit = 1e9) {
  LoopResult r;
  Yuv pic(w, h);
  for (int n = 0; n < count; ++n) {
    pic.Paint(n);
    std::vector<std::int16_t> sound = Tone(rate, fps, n);
    r.hr = e->EncodeFrame(pic.y.data(), pic.u.data(), pic.v.data(), w, h, reinterpret_cast<INT_PTR>(sound.data()),
                          static_cast<INT>(sound.size() * 2));
    if (r.hr < 0) {
      r.error = qcom::ErrorDescription(e, IID_IMpegEnc);
      return r;
    }
    ++r.pictures;
    double size = 0;
    e->GetFileSize(&size);
    if (size >= limit) {
      ++r.limitCalls;
      const HRESULT hr = e->SizeLimitReached();
      if (hr < 0) {
        r.hr = hr;
        r.error = qcom::ErrorDescription(e, IID_IMpegEnc);
        return r;
      }
    }
  }
  return r;
}

// A VCD or SVCD multiplex is a run of packs of one Mode 2 sector (2324 bytes),
// each starting with a pack header.
void ExpectSectorPacks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.size() % 2324, 0u);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 2324)
    ASSERT_TRUE(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == '\xBA')
        << "no pack header at " << at;
}

// A file of whole sectors whose last is a pack that ends with the program end code, read
// from its end alone.
void ExpectWholePacksAndEndCode(const std::string& path) {
  const std::uintmax_t size = std::filesystem::file_size(path);
  ASSERT_EQ(size % 2324, 0u);
  ASSERT_GE(size, 2324u);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size - 2324));
  std::vector<char> last(2324);
  ASSERT_TRUE(in.read(last.data(), 2324));
  EXPECT_EQ(std::string(last.data(), 4), std::string("\0\0\1\xBA", 4)) << "the last sector is no pack";
  EXPECT_EQ(std::string(last.data() + 2320, 4), std::string("\0\0\1\xB9", 4)) << "no program end code";
}

class MpegEncTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    enc_ = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
    ASSERT_TRUE(enc_);
  }
  void TearDown() override {
    enc_.Reset();
    ComTest::TearDown();
  }
  ComPtr<IMpegEnc> enc_;
};

TEST_F(MpegEncTest, MethodsSitAtTheirSlots) {
  for (int slot : {7, 9, 11, 13, 14, 15, 17, 19, 20, 21, 23, 24, 25, 27, 28, 29, 31, 33, 35, 36, 37, 38, 39, 40,
                   41, 43, 45, 46, 47})
    EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), slot), E_NOTIMPL) << "slot " << slot;
  // Start (49) before any setting fails and says why; GetFileSize (51) answers 0.
  EXPECT_LT(CallSlot<HRESULT>(enc_.get(), 49), 0);
  EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc), "");
  double size = -1;
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 51, &size), S_OK);
  EXPECT_EQ(size, 0.0);
  // SizeLimitReached (52) without a run repeats why; Finish (53) without a run is harmless.
  EXPECT_LT(CallSlot<HRESULT>(enc_.get(), 52), 0);
  EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc), "");
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 53), S_OK);

  // Setters by slot: width 16, height 18, frame rate 30, then Start 49 and EncodeFrame 50.
  Bstr path(Path("slots.mpg"));
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 8, path.get()), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 16, INT{352}), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 18, INT{240}), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 30, 29.97), S_OK);
  for (int slot : {10, 12}) EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), slot, INT{1}), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 42, 1.4), S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 48, INT{44100}), S_OK);
  ASSERT_EQ(CallSlot<HRESULT>(enc_.get(), 49), S_OK) << qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
  Yuv pic(352, 240);
  pic.Paint(0);
  EXPECT_EQ((CallSlot<HRESULT, BYTE*, BYTE*, BYTE*, INT, INT, INT_PTR, INT>(
                enc_.get(), 50, pic.y.data(), pic.u.data(), pic.v.data(), 352, 240, 0, 0)),
            S_OK);
  EXPECT_EQ(CallSlot<HRESULT>(enc_.get(), 53), S_OK);
  auto probe = Probe(Path("slots.mpg"));
  ASSERT_FALSE(probe.is_null());
  EXPECT_EQ(JsonNumber(*StreamOfType(probe, "video"), "height"), 240);
  // One picture: too short for a disc track, sound otherwise.
  quill_test::ExpectDiscPlayable(Path("slots.mpg"), quill_test::DiscChecks::kShortTrack);
}

TEST_F(MpegEncTest, VcdIsMpeg1WithLayerIISoundInAVcdMultiplex) {
  ConfigureVcd(enc_.get(), Path("vcd.mpg"), 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK) << qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
  LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 75);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  ASSERT_EQ(enc_->Finish(), S_OK);

  auto probe = Probe(Path("vcd.mpg"));
  ASSERT_FALSE(probe.is_null());
  EXPECT_EQ(probe["format"]["format_name"], "mpeg");
  const auto* v = StreamOfType(probe, "video");
  const auto* a = StreamOfType(probe, "audio");
  ASSERT_TRUE(v && a);
  ExpectVideoStream(*v, "mpeg1video", 352, 288, "25/1", 75);
  EXPECT_NEAR(JsonNumber(*v, "duration"), 3.0, 0.04);
  // MPEG-1 has a table of pixel shapes; the nearest to a 4:3 television is close to 4:3.
  const std::string dar = (*v)["display_aspect_ratio"];
  EXPECT_NEAR(std::atof(dar.c_str()) / std::atof(dar.substr(dar.find(':') + 1).c_str()), 4.0 / 3.0, 0.01) << dar;
  EXPECT_EQ((*a)["codec_name"], "mp2");
  EXPECT_EQ(JsonNumber(*a, "sample_rate"), 44100);
  EXPECT_EQ(JsonNumber(*a, "channels"), 2);
  EXPECT_EQ(JsonNumber(*a, "bit_rate"), 224000);
  EXPECT_NEAR(JsonNumber(*a, "duration"), 3.0, 0.06);
  // The sequence header carries the constant rate of a VCD.
  EXPECT_EQ(JsonNumber(*v, "bit_rate"), 1150000);
  ExpectSectorPacks(Path("vcd.mpg"));
  quill_test::ExpectDiscPlayable(Path("vcd.mpg"));
}

TEST_F(MpegEncTest, SvcdNtscIsMpeg2AndItsSoundIsResampledTo44100) {
  ConfigureSvcd(enc_.get(), Path("svcd.mpg"), 480, 29.97);
  ASSERT_EQ(enc_->Start(), S_OK) << qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
  LoopResult r = EncodeLoop(enc_.get(), 480, 480, 29.97, 48000, 60);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  ASSERT_EQ(enc_->Finish(), S_OK);

  auto probe = Probe(Path("svcd.mpg"));
  ASSERT_FALSE(probe.is_null());
  EXPECT_EQ(probe["format"]["format_name"], "mpeg");
  const auto* v = StreamOfType(probe, "video");
  const auto* a = StreamOfType(probe, "audio");
  ASSERT_TRUE(v && a);
  ExpectVideoStream(*v, "mpeg2video", 480, 480, "30000/1001", 60);
  EXPECT_EQ((*a)["codec_name"], "mp2");
  EXPECT_EQ(JsonNumber(*a, "sample_rate"), 44100);
  // 48 kHz sound taken as 44.1 kHz would last 9% longer than the pictures.
  EXPECT_NEAR(JsonNumber(*a, "duration"), 60 / 29.97, 0.06);
  ExpectSectorPacks(Path("svcd.mpg"));
  quill_test::ExpectDiscPlayable(Path("svcd.mpg"));
}

TEST_F(MpegEncTest, SizeLimitSplitsIntoNumberedFilesEachUnderTheLimit) {
  ConfigureVcd(enc_.get(), Path("big.mpg"), 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK);
  LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 400, 1.0);  // 16 s, about 2.8 MB
  ASSERT_EQ(r.hr, S_OK) << r.error;
  ASSERT_EQ(enc_->Finish(), S_OK);
  EXPECT_GE(r.limitCalls, 2);

  double frames = 0;
  for (const char* name : {"big.mpg", "big_2.mpg", "big_3.mpg"}) {
    ASSERT_NO_FATAL_FAILURE(ExpectPartUnderOneMegabyte(Path(name), &frames));
    quill_test::ExpectDiscPlayable(Path(name));
  }
  EXPECT_FALSE(std::filesystem::exists(Path("big_4.mpg")));
  EXPECT_EQ(frames, 400) << "every picture lands in exactly one part";
}

TEST_F(MpegEncTest, LimitOfZeroMakesPartsOfOneSecondNotOfOnePicture) {
  ConfigureVcd(enc_.get(), Path("zero.mpg"), 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK);
  LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 60, 0.0);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  ASSERT_EQ(enc_->Finish(), S_OK);
  EXPECT_EQ(r.limitCalls, 60);
  EXPECT_TRUE(std::filesystem::exists(Path("zero_2.mpg")));
  EXPECT_FALSE(std::filesystem::exists(Path("zero_4.mpg")));
  EXPECT_EQ(JsonNumber(*StreamOfType(Probe(Path("zero.mpg")), "video"), "nb_read_frames"), 25);
  // Parts of one second hold a little under 75 sectors, which vcdimager finds short for a
  // disc track; the buffer of each must still be sound.
  for (const char* name : {"zero.mpg", "zero_2.mpg", "zero_3.mpg"})
    if (std::filesystem::exists(Path(name)))
      quill_test::ExpectDiscPlayable(Path(name), quill_test::DiscChecks::kShortTrack);
}

// The picture rates a VCD plays at, with the picture height of each.
struct VcdRate {
  double fps;
  int height;
};
constexpr VcdRate kVcdRates[] = {{25.0, 288}, {23.976, 240}, {29.97, 240}};

// Three minutes of easy pictures at each rate a VCD plays at, coded on the workers and in
// the caller's thread: the buffer sits near the top all along, so that bits the model lost
// or gained over the run would overflow it. A decoder that follows only the picture stream
// (its bit_rate and vbv_delay, no system layer) finds no underflow, no overflow and every
// vbv_delay where its own model puts it, to the end.
TEST_F(MpegEncTest, LongConstantRateStreamsKeepTheDecoderBufferAtEveryFrameRate) {
  for (const VcdRate rate : kVcdRates) {
    for (const bool serial : {false, true}) {
      SCOPED_TRACE(std::to_string(rate.fps) + (serial ? " serial" : " parallel"));
      const std::string path = Path("long-" + std::to_string(rate.height) + "-" +
                                    std::to_string(static_cast<int>(rate.fps * 1000)) + (serial ? "-s" : "-p") + ".mpg");
      outsidetest::SerialServers mode(serial);
      auto enc = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
      ASSERT_TRUE(enc);
      ConfigureVcd(enc.get(), path, rate.height, rate.fps);
      ASSERT_EQ(enc->Start(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
      const int pictures = static_cast<int>(std::ceil(181 * rate.fps));
      const LoopResult r = EncodeLoop(enc.get(), 352, rate.height, rate.fps, 44100, pictures);
      ASSERT_EQ(r.hr, S_OK) << r.error;
      ASSERT_EQ(enc->Finish(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);

      const quill_test::DecoderBufferResult b = quill_test::CheckDecoderBuffer(path);
      ASSERT_EQ(b.error, "");
      EXPECT_EQ(b.pictures, pictures);
      EXPECT_FALSE(b.variableRate);
      EXPECT_TRUE(b.stream.Clean()) << b.Description();
      EXPECT_LE(b.stream.worstVbvDelayTicks, quill_test::kStreamVbvDelayToleranceTicks) << b.Description();
      std::printf("[ measured ] %.3f pictures/s %s, %d pictures: vbv_delay at most %.2f ticks from the picture "
                  "stream's own model\n",
                  rate.fps, serial ? "serial" : "parallel", pictures, b.stream.worstVbvDelayTicks);
      quill_test::ExpectDiscPlayable(path);
    }
  }
}

// A VCD's size is answered from its rates before its pictures are coded, as a bound the
// file never passes. Its pictures and its sound come at constant rates, so the bound is
// tight: a part at a large limit ends only a little under it, at every picture rate.
TEST_F(MpegEncTest, AVcdPartAtALargeLimitEndsJustUnderIt) {
  constexpr double kLimit = 60;  // megabytes: about six minutes of VCD
  for (const VcdRate rate : kVcdRates) {
    SCOPED_TRACE(rate.fps);
    const std::string path = Path("large-" + std::to_string(static_cast<int>(rate.fps * 1000)) + ".mpg");
    auto enc = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
    ASSERT_TRUE(enc);
    ConfigureVcd(enc.get(), path, rate.height, rate.fps);
    ASSERT_EQ(enc->Start(), S_OK);
    const int pictures = static_cast<int>(kLimit * 1048576 / 173000 * rate.fps) + 50;
    const LoopResult r = EncodeLoop(enc.get(), 352, rate.height, rate.fps, 44100, pictures, kLimit);
    ASSERT_EQ(r.hr, S_OK) << r.error;
    ASSERT_EQ(enc->Finish(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
    ASSERT_EQ(r.limitCalls, 1);
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    const double limit = kLimit * 1048576;
    std::printf("[ measured ] a VCD part at %.0f MB and %.3f pictures/s ends %.0f bytes (%.3f %%) under it\n", kLimit,
                rate.fps, limit - bytes, 100 * (limit - bytes) / limit);
    EXPECT_LE(bytes, limit);
    EXPECT_GE(bytes, 0.998 * limit);
    quill_test::ExpectDiscPlayable(path);
    std::filesystem::remove(path);
  }
}

// The limit the options dialog takes when "File Size" is left empty, at each rate a VCD
// plays at, driven as the conversion thread drives the encoder (the size after each picture,
// the split once it reaches the limit). Over 73 minutes the multiplexer's zero sectors and
// the packets' time stamps add up to hundreds of kilobytes: the part must still end at most
// at the limit and within 0.2 % under it, and never above the size answered for its pictures.
TEST_F(MpegEncTest, AVcdPartAtTheDefaultLimitEndsAtMostAtItAndWithin0_2PercentUnderItAtEveryRate) {
  if (kSanitized)
    GTEST_SKIP() << "110,000 pictures a rate take too long under the sanitizers; "
                    "AVcdPartAtALargeLimitEndsJustUnderIt holds the same bound at 60 MiB";
  constexpr double kLimit = 730;  // MiB
  const double limit = kLimit * 1048576;
  for (const VcdRate rate : kVcdRates) {
    SCOPED_TRACE(rate.fps);
    const std::string path = Path("default-" + std::to_string(static_cast<int>(rate.fps * 1000)) + ".mpg");
    auto enc = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
    ASSERT_TRUE(enc);
    ConfigureVcd(enc.get(), path, rate.height, rate.fps);
    ASSERT_EQ(enc->Start(), S_OK);
    // 75 minutes of pictures: the limit comes after about 73.
    const int pictures = static_cast<int>(4500 * rate.fps);
    Yuv pic(352, rate.height);
    int given = 0;
    double answered = 0, before = 0;  // for the part with one picture more, and with none more
    bool split = false;
    while (given < pictures && !split) {
      pic.Paint(given);
      const std::vector<std::int16_t> sound = Tone(44100, rate.fps, given);
      ASSERT_EQ(enc->EncodeFrame(pic.y.data(), pic.u.data(), pic.v.data(), 352, rate.height,
                                 reinterpret_cast<INT_PTR>(sound.data()), static_cast<INT>(sound.size() * 2)),
                S_OK)
          << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
      ++given;
      before = answered;
      ASSERT_EQ(enc->GetFileSize(&answered), S_OK);
      if (answered >= kLimit) {
        ASSERT_EQ(enc->SizeLimitReached(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
        split = true;
      }
    }
    ASSERT_EQ(enc->Finish(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
    ASSERT_TRUE(split) << "the limit was not reached";
    EXPECT_FALSE(std::filesystem::exists(Path("default-" + std::to_string(static_cast<int>(rate.fps * 1000)) +
                                              "_2.mpg")))
        << "a second part without pictures";
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    std::printf("[ measured ] a VCD part at the default %.0f MiB, %.3f pictures/s: %d pictures, %.0f bytes "
                "(%.3f %%) under the limit, %.0f under the size answered for its pictures\n",
                kLimit, rate.fps, given, limit - bytes, 100 * (limit - bytes) / limit, before * 1048576 - bytes);
    EXPECT_LE(bytes, limit);
    EXPECT_GE(bytes, 0.998 * limit);
    EXPECT_LE(bytes, before * 1048576) << "the size answered for the part's pictures is no bound";
    // The whole part is judged once, at the rate whose pictures are the most (half a minute
    // of reading); the others by their packs and end.
    if (rate.fps == 29.97) {
      quill_test::ExpectDiscPlayable(path);
    } else {
      ExpectWholePacksAndEndCode(path);
    }
    std::filesystem::remove(path);
  }
}

// FFmpeg's VCD multiplexer writes a zero sector as its time stamps cross each point its
// sector rate sets (about every 19.8 s); after 980 pictures at 25 a second the second one
// comes after the last pack, where the sound's last time stamps cross it. That sector
// becomes the pack that carries the end code, on the workers and serially, and the file is
// a disc track.
TEST_F(MpegEncTest, ARunWhoseMultiplexEndsInAZeroSectorEndsInAPackWithTheEndCode) {
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "parallel");
    const std::string path = Path(serial ? "zero-end-s.mpg" : "zero-end-p.mpg");
    outsidetest::SerialServers mode(serial);
    auto enc = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
    ASSERT_TRUE(enc);
    ConfigureVcd(enc.get(), path, 288, 25.0);
    ASSERT_EQ(enc->Start(), S_OK);
    ASSERT_EQ(EncodeLoop(enc.get(), 352, 288, 25.0, 44100, 980).hr, S_OK);
    ASSERT_EQ(enc->Finish(), S_OK) << qcom::ErrorDescription(enc.get(), IID_IMpegEnc);
    const std::vector<std::uint8_t> file = quill_test::ReadBytes(path);
    ASSERT_EQ(file.size() % 2324, 0u);
    ASSERT_GE(file.size(), 2 * 2324u);
    // The pack header, a padding packet, and the code in the sector's last four bytes.
    const std::uint8_t* last = file.data() + file.size() - 2324;
    constexpr int kPaddingBytes = 2324 - 12 - 6 - 4;
    const std::vector<std::uint8_t> padding(last + 12, last + 18);
    EXPECT_EQ(padding, (std::vector<std::uint8_t>{0, 0, 1, 0xBE, kPaddingBytes >> 8, kPaddingBytes & 0xFF}))
        << "the multiplex did not end in a zero sector";
    EXPECT_TRUE(std::all_of(last + 18, last + 2320, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(std::vector<std::uint8_t>(last + 2320, last + 2324), (std::vector<std::uint8_t>{0, 0, 1, 0xB9}));
    quill_test::ExpectDiscPlayable(path);
  }
}

TEST_F(MpegEncTest, SettingsAPlayerWouldRefuseFailAtStartAndAgainAtEachPicture) {
  ConfigureVcd(enc_.get(), Path("bad.mpg"), 288, 29.97);  // 352x288 is the PAL size
  EXPECT_EQ(enc_->Start(), E_INVALIDARG);
  EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc).find("352x240"), std::string::npos);
  LoopResult r = EncodeLoop(enc_.get(), 352, 288, 29.97, 44100, 1);
  EXPECT_EQ(r.hr, E_INVALIDARG);
  EXPECT_NE(r.error.find("could not be started"), std::string::npos) << r.error;
  EXPECT_FALSE(std::filesystem::exists(Path("bad.mpg")));

  enc_->SetParameter10(1);
  enc_->SetParameter12(3);
  enc_->SetFrameRate(25.0);
  EXPECT_EQ(enc_->Start(), E_INVALIDARG) << "MPEG-1 pictures in an SVCD multiplex";
  enc_->SetParameter12(1);
  enc_->SetParameter42(1.0);
  EXPECT_EQ(enc_->Start(), E_INVALIDARG) << "a VCD needs 1.4 Mbit/s";
  EXPECT_EQ(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc),
            "A VCD is read at 1.4112 Mbit/s, more than the limit of 1 Mbit/s.");

  // Numbers in the texts stay readable whatever their size.
  enc_->SetParameter42(1.4);
  for (double fps : {1e308, 50.0}) {
    enc_->SetFrameRate(fps);
    EXPECT_EQ(enc_->Start(), E_INVALIDARG);
    const std::string error = qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
    EXPECT_LT(error.size(), 100u) << error;
    EXPECT_NE(error.find(fps == 50.0 ? " 50." : " 1e+308 "), std::string::npos) << error;
  }
}

TEST_F(MpegEncTest, PicturesAndSoundThatDoNotFitAreRefused) {
  ConfigureVcd(enc_.get(), Path("fit.mpg"), 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK);
  Yuv pic(352, 288);
  pic.Paint(0);
  std::vector<std::int16_t> sound(1764 * 2);
  auto encode = [&](int w, int h, INT_PTR v1, INT v2) {
    return enc_->EncodeFrame(pic.y.data(), pic.u.data(), pic.v.data(), w, h, v1, v2);
  };
  EXPECT_EQ(encode(352, 240, 0, 0), E_INVALIDARG);
  EXPECT_EQ(encode(352, 288, reinterpret_cast<INT_PTR>(sound.data()), 7), E_INVALIDARG);
  EXPECT_EQ(encode(352, 288, reinterpret_cast<INT_PTR>(sound.data()), -4), E_INVALIDARG);
  EXPECT_EQ(encode(352, 288, 0, 4), E_POINTER);
  EXPECT_EQ(enc_->EncodeFrame(nullptr, pic.u.data(), pic.v.data(), 352, 288, 0, 0), E_POINTER);
  EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc), "");
  // None of that harmed the run.
  EXPECT_EQ(encode(352, 288, reinterpret_cast<INT_PTR>(sound.data()), static_cast<INT>(sound.size() * 2)), S_OK);
  EXPECT_EQ(enc_->Finish(), S_OK);
  quill_test::ExpectDiscPlayable(Path("fit.mpg"), quill_test::DiscChecks::kShortTrack);  // one picture
}

TEST_F(MpegEncTest, UnwritableOutputPathIsReportedWithThePath) {
  const std::string path = Path("no/such/folder/x.mpg");
  ConfigureVcd(enc_.get(), path, 288, 25.0);
  EXPECT_LT(enc_->Start(), 0);
  EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc).find(path), std::string::npos);
  LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 1);
  EXPECT_LT(r.hr, 0);
  EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
  EXPECT_EQ(enc_->Finish(), S_OK);
}

TEST_F(MpegEncTest, FullDiskEndsTheRunWithItsReasonAndLeavesNothingOpen) {
  const int descriptors = OpenDescriptors();
  ConfigureVcd(enc_.get(), "/dev/full", 288, 25.0);
  HRESULT hr = enc_->Start();
  std::string error;
  if (hr >= 0) {
    LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 100);
    hr = r.hr;
    error = r.error;
    // Pictures are written once their run of GOPs is coded: a write that fails after the
    // last picture was given is reported by Finish, never as success.
    if (hr >= 0) {
      hr = enc_->Finish();
      error = qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
    }
  } else {
    error = qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
  }
  EXPECT_EQ(hr, HRESULT_DISK_FULL);
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  enc_->Finish();
  enc_.Reset();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(MpegEncTest, FileSizeLimitOfTheProcessEndsTheRunWithoutACrash) {
  const std::string path = Path("capped.mpg");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{300000, 300000};
    setrlimit(RLIMIT_FSIZE, &limit);
    ConfigureVcd(enc_.get(), path, 288, 25.0);
    if (enc_->Start() < 0) _exit(2);
    LoopResult r = EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 250);
    // Runs are written as they are coded: on a busy machine the limit can be met only
    // by the writes Finish waits for, and then Finish is the call that reports it.
    if (r.hr >= 0) {
      r.hr = enc_->Finish();
      r.error = qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
    } else {
      enc_->Finish();
    }
    const bool reported = r.hr == kFileTooLarge && r.error.find("File too large") != std::string::npos;
    if (!reported) std::fprintf(stderr, "status %08x: %s\n", unsigned(r.hr), r.error.c_str());
    _exit(reported ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the encoder process died";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LE(std::filesystem::file_size(path), 300000u);
  // Cut off by the limit, so vcdimager may rightly refuse its last, partial sector; the
  // pictures that were written must still have gone through the buffer.
  quill_test::ExpectDiscPlayable(path, quill_test::DiscChecks::kWithoutImager);
}

TEST_F(MpegEncTest, StopInTheMiddleLeavesAClosedPlayableFile) {
  ConfigureVcd(enc_.get(), Path("stop.mpg"), 240, 23.976);
  ASSERT_EQ(enc_->Start(), S_OK);
  ASSERT_EQ(EncodeLoop(enc_.get(), 352, 240, 23.976, 44100, 31).hr, S_OK);
  ASSERT_EQ(enc_->Finish(), S_OK);
  auto probe = Probe(Path("stop.mpg"));
  ASSERT_FALSE(probe.is_null());
  EXPECT_EQ(JsonNumber(*StreamOfType(probe, "video"), "nb_read_frames"), 31);
  EXPECT_EQ((*StreamOfType(probe, "video"))["r_frame_rate"], "24000/1001");
  EXPECT_TRUE(StreamOfType(probe, "audio"));
  quill_test::ExpectDiscPlayable(Path("stop.mpg"));
  // Once finished, pictures are refused with a reason rather than written nowhere.
  EXPECT_LT(EncodeLoop(enc_.get(), 352, 240, 23.976, 44100, 1).hr, 0);
}

TEST_F(MpegEncTest, RunWithoutAPictureFailsAndLeavesNoFile) {
  struct Case {
    const char* what;
    void (*configure)(IMpegEnc*, const std::string&, int, double);
    int height;
  };
  for (const Case& c : {Case{"VCD", ConfigureVcd, 288}, Case{"SVCD", ConfigureSvcd, 576}}) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(std::string("empty-") + c.what + ".mpg");
    c.configure(enc_.get(), path, c.height, 25.0);
    ASSERT_EQ(enc_->Start(), S_OK) << qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
    EXPECT_LT(enc_->Finish(), 0) << "an empty run is no success";
    const std::string error = qcom::ErrorDescription(enc_.get(), IID_IMpegEnc);
    EXPECT_NE(error.find("No picture was encoded"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
  }

  // Released without Finish: the same, nothing is left behind.
  const std::string released = Path("empty-released.mpg");
  ConfigureVcd(enc_.get(), released, 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK);
  EXPECT_TRUE(std::filesystem::exists(released));
  enc_.Reset();
  EXPECT_FALSE(std::filesystem::exists(released));

  // A device is written to, never removed.
  enc_ = Create<IMpegEnc>(CLSID_MpegEnc, IID_IMpegEnc);
  ASSERT_TRUE(enc_);
  ConfigureVcd(enc_.get(), "/dev/full", 288, 25.0);
  if (enc_->Start() >= 0) {
    EXPECT_LT(enc_->Finish(), 0);
    EXPECT_NE(qcom::ErrorDescription(enc_.get(), IID_IMpegEnc).find("No picture"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(MpegEncTest, ReleasingARunningEncoderClosesItsFile) {
  ConfigureVcd(enc_.get(), Path("released.mpg"), 288, 25.0);
  ASSERT_EQ(enc_->Start(), S_OK);
  ASSERT_EQ(EncodeLoop(enc_.get(), 352, 288, 25.0, 44100, 20).hr, S_OK);
  enc_.Reset();
  auto probe = Probe(Path("released.mpg"));
  ASSERT_FALSE(probe.is_null());
  EXPECT_EQ(JsonNumber(*StreamOfType(probe, "video"), "nb_read_frames"), 20);
  quill_test::ExpectDiscPlayable(Path("released.mpg"), quill_test::DiscChecks::kShortTrack);  // under a second
}

}  // namespace
