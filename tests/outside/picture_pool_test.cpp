// The pool the pictures waiting in runs come from: buffers carved from large blocks must
// never overlap, must keep their alignment, come back for reuse, and stay valid while a
// picture still holds one after the pool itself is gone.
#include <gtest/gtest.h>

#include <encoders/picture_pool.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

using outside::PicturePool;

struct Unref {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using Held = std::unique_ptr<AVBufferRef, Unref>;

TEST(PicturePoolTest, BuffersAcrossSeveralBlocksAreAlignedDistinctAndKeepWhatWasWritten) {
  // A picture of odd size, and enough of them to need more than one block.
  constexpr std::size_t kBytes = 1000003;
  PicturePool pool(kBytes);
  std::vector<Held> held;
  for (int i = 0; i < 150; ++i) {
    held.emplace_back(pool.Get());
    ASSERT_TRUE(held.back()) << i;
    AVBufferRef* b = held.back().get();
    EXPECT_GE(b->size, kBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->data) % 64, 0u) << i;
    std::memset(b->data, i, 64);
    std::memset(b->data + kBytes - 64, i, 64);
  }
  std::vector<std::pair<std::uint8_t*, std::uint8_t*>> ranges;
  for (const Held& b : held) ranges.emplace_back(b->data, b->data + kBytes);
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << i;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const std::uint8_t* d = held[i]->data;
    EXPECT_TRUE(std::all_of(d, d + 64, [&](std::uint8_t v) { return v == static_cast<std::uint8_t>(i); })) << i;
    EXPECT_TRUE(std::all_of(d + kBytes - 64, d + kBytes, [&](std::uint8_t v) { return v == static_cast<std::uint8_t>(i); }))
        << i;
  }
}

TEST(PicturePoolTest, ReleasedBuffersAreReusedRatherThanNewOnesCarved) {
  PicturePool pool(4096 * 3);
  std::set<std::uint8_t*> first;
  std::vector<Held> held;
  for (int i = 0; i < 8; ++i) {
    held.emplace_back(pool.Get());
    ASSERT_TRUE(held.back());
    first.insert(held.back()->data);
  }
  held.clear();
  for (int i = 0; i < 8; ++i) {
    held.emplace_back(pool.Get());
    ASSERT_TRUE(held.back());
    EXPECT_EQ(first.count(held.back()->data), 1u) << "a new buffer while released ones were there";
  }
}

TEST(PicturePoolTest, APictureOutlivesThePoolItCameFrom) {
  Held kept;
  {
    PicturePool pool(720 * 576 * 3 / 2);
    Held other(pool.Get());
    kept.reset(pool.Get());
    ASSERT_TRUE(kept && other);
  }
  // The encoder may still hold a picture when the run's session is freed.
  std::memset(kept->data, 0x5a, kept->size);
  EXPECT_EQ(kept->data[kept->size - 1], 0x5a);
  kept.reset();  // the blocks go with the last picture
}

// Pictures share their blocks, so without a gap of its own an overrun of one picture would
// land in the next unseen.
TEST(PicturePoolDeathTest, UnderTheSanitizerWritingPastAPictureIsCaught) {
#if defined(__SANITIZE_ADDRESS__)
  PicturePool pool(1000);
  Held first(pool.Get()), second(pool.Get());
  ASSERT_TRUE(first && second);
  first->data[first->size - 1] = 1;  // the picture's own last byte
  EXPECT_DEATH(
      {
        volatile std::uint8_t* past = first->data + first->size;
        *past = 1;
      },
      "AddressSanitizer");
#else
  GTEST_SKIP() << "only the sanitizer build watches the pictures' bounds";
#endif
}

#if defined(__SANITIZE_THREAD__)
constexpr int kWidth = 352, kHeight = 288;

// A picture of the pool as the encoders' pictures are, but with rows of its own width: the
// encoder then copies it in with memcpy, which the sanitizer watches, where rows laid out
// as its own it would read in FFmpeg's code, which the sanitizer does not see.
AVFrame* PooledPicture(PicturePool& pool) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->buf[0] = pool.Get();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kWidth;
  f->height = kHeight;
  if (!f->buf[0] ||
      av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AV_PIX_FMT_YUV420P, kWidth, kHeight, 1) < 0)
    av_frame_free(&f);
  else
    std::memset(f->buf[0]->data, 128, static_cast<std::size_t>(f->buf[0]->size));
  return f;
}

AVCodecContext* VcdCoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!c) return nullptr;
  c->width = kWidth;
  c->height = kHeight;
  c->time_base = {1, 25};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->thread_count = 1;
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

// Named so that the report can be told from any other: the write into the picture.
__attribute__((noinline)) void ScribbleOverThePicture(std::uint8_t* bytes, std::size_t size) {
  std::memset(bytes, 16, size);
}

enum class Order {
  kWhileTheEncoderReads,    // no hand-over between the two threads: a race
  kAfterTheEncoderLetItGo,  // the encoder's thread gives the picture back to the pool first
};

// The death test's child: an encoder instance takes a pooled picture on a thread of its
// own, and this thread writes into the pool's buffer. Exits 0 unless the sanitizer reports.
[[noreturn]] void WriteAPictureAnEncoderTakes(Order order) {
  PicturePool pool(static_cast<std::size_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, kWidth, kHeight, 1)));
  AVFrame* given = PooledPicture(pool);
  AVCodecContext* coder = VcdCoder();
  if (!given || !coder) std::exit(3);
  std::uint8_t* const bytes = given->data[0];
  const auto size = static_cast<std::size_t>(given->linesize[0]) * kHeight;
  // The encoder copies the picture in and keeps no reference to it.
  std::thread encoder([coder, given, order]() mutable {
    given->pts = 0;
    if (avcodec_send_frame(coder, given) < 0) std::exit(4);
    if (order == Order::kAfterTheEncoderLetItGo) av_frame_free(&given);
  });
  if (order == Order::kWhileTheEncoderReads) {
    ScribbleOverThePicture(bytes, size);
    encoder.join();
    av_frame_free(&given);
  } else {
    // Only the pool's own lock, inside libavutil, orders this thread after the encoder's:
    // the buffer comes out of the pool again once that thread has let it go. The others
    // the pool carves meanwhile are held, so that it cannot hand one of them out first.
    std::vector<AVBufferRef*> others;
    AVBufferRef* back = nullptr;
    for (int tries = 0; !back; ++tries) {
      if (tries == 3000) std::exit(5);  // a hang guard of 30 s
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      AVBufferRef* b = pool.Get();
      if (!b) std::exit(5);
      if (b->data == bytes)
        back = b;
      else
        others.push_back(b);
    }
    ScribbleOverThePicture(back->data, size);
    encoder.join();
    av_buffer_unref(&back);
    for (AVBufferRef*& b : others) av_buffer_unref(&b);
  }
  avcodec_free_context(&coder);
  std::exit(0);
}
#endif

// tools/tsan.supp leaves unwatched only what is FFmpeg's own synchronisation: an encoder
// reading one of our pictures while we write into it must still be reported, and a buffer
// the encoder gave back to the pool must not be. A file that left libavcodec's calls
// unwatched would hide the first; one that left libavutil's would report the second, as
// the pool's lock is libavutil's. Each child runs with the suppressions and options
// tools/run-tests gives the threads build, whatever this process was started with.
TEST(PicturePoolDeathTest, UnderTheThreadSanitizerAnEncoderReadingAPictureWrittenMeanwhileIsReported) {
#if defined(__SANITIZE_THREAD__)
  const char* source = std::getenv("QUILLMERE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string options = "halt_on_error=1:exitcode=66:suppressions=" + std::string(source) + "/tools/tsan.supp";
  const char* before = std::getenv("TSAN_OPTIONS");
  const std::string saved = before ? before : "";
  setenv("TSAN_OPTIONS", options.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Our write and the encoder's copy (memcpy, inside libavcodec), in whichever order they came.
  EXPECT_EXIT(WriteAPictureAnEncoderTakes(Order::kWhileTheEncoderReads), ::testing::ExitedWithCode(66),
              "ThreadSanitizer: data race(.*ScribbleOverThePicture.*memcpy.*libavcodec|"
              ".*memcpy.*libavcodec.*ScribbleOverThePicture)");
  EXPECT_EXIT(WriteAPictureAnEncoderTakes(Order::kAfterTheEncoderLetItGo), ::testing::ExitedWithCode(0), "");
  if (before)
    setenv("TSAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("TSAN_OPTIONS");
#else
  GTEST_SKIP() << "only the ThreadSanitizer build watches the threads' accesses";
#endif
}

}  // namespace
