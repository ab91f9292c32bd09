// The GUI loop wakes at once for work that other threads hand it: Synchronize calls,
// posted messages, and its own timers, with the main window hidden as during a
// conversion run, so that no unrelated event can stand in for a lost wake-up. Built
// once per backend (QUILL_TEST_BACKEND); the SDL2 one runs on a private Xvfb server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <vcl/backend.h>
#include <vcl/classes.h>
#include <vcl/forms.h>
#include <vcl/messages.h>
#include <vcl/winuser.h>

#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// A working wake-up does a round trip in microseconds; a lost one waits for whatever else
// comes along, and here nothing does. A loop that shows no progress for this long has
// missed one: far longer than a loaded machine keeps a thread from a processor.
constexpr auto kStall = std::chrono::seconds(10);
// Round trips of the cases below: a fraction of a second on an idle machine.
constexpr int kRoundTrips = 100000;

class LoopWake : public ::testing::Test {
 protected:
  // The backend stays with the process: one X server for all cases.
  static void SetUpTestSuite() {
    if (std::string(QUILL_TEST_BACKEND) != "sdl") return;
    xvfb_ = new XvfbServer;
    std::string why;
    if (!xvfb_->Start(&why)) xvfb_error_ = why.empty() ? "Xvfb did not start" : why;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(xvfb_error_, "");
    setenv("QUILLMERE_BACKEND", QUILL_TEST_BACKEND, 1);
    Application->Initialize();
    ASSERT_STREQ(Backend().name, QUILL_TEST_BACKEND);
    // The main window was on screen and is hidden now, as while a conversion runs.
    form_ = new TForm(nullptr);
    form_->SetBounds(80, 80, 240, 120);
    form_->Show();
    Serve(std::chrono::milliseconds(200));
    form_->Hide();
    // Past the time the SDL backend gives a window's move to settle: a wait it still had
    // to end would free a loop that missed its wake-up, and the cases could not tell.
    Serve(std::chrono::milliseconds(700));
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    if (form_) FreeComponent(form_);
  }

  // Runs the loop for `span`, the last time once the span is over.
  static void Serve(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    for (;;) {
      Application->ProcessMessages();
      if (Clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Runs the GUI loop until `done`. When `progress` stands still for kStall, the loop
  // missed a wake-up: a message frees it, and rescues_ counts it, so that the workers can
  // give up at once.
  void RunLoopUntil(const std::atomic<bool>& done, const std::atomic<int>& progress) {
    std::atomic<bool> stop{false};
    std::thread rescuer([&] {
      int last = progress;
      auto since = Clock::now();
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const int now = progress; now != last) {
          last = now;
          since = Clock::now();
        } else if (Clock::now() - since >= kStall) {
          rescues_.fetch_add(1);
          PostMessageA(nullptr, WM_NULL, 0, 0);
          since = Clock::now();
        }
      }
    });
    while (!done) Application->HandleMessage();
    stop = true;
    rescuer.join();
  }

  static inline XvfbServer* xvfb_ = nullptr;
  static inline std::string xvfb_error_;
  TForm* form_ = nullptr;
  std::atomic<int> rescues_{0};
};

TEST_F(LoopWake, SynchronizeRoundTripsDoNotWaitForOtherEvents) {
  std::atomic<int> served{0};
  std::atomic<bool> done{false};
  int mine = 0;
  std::thread worker([&] {
    for (; mine < kRoundTrips && rescues_ == 0; ++mine) TThread::Synchronize(nullptr, [&] { served.fetch_add(1); });
    done = true;
    PostMessageA(nullptr, WM_NULL, 0, 0);
  });
  const auto begun = Clock::now();
  RunLoopUntil(done, served);
  worker.join();
  std::printf("%d Synchronize round trips with the main window hidden in %lld ms\n", served.load(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count()));
  EXPECT_EQ(rescues_, 0) << "the GUI loop slept through queued Synchronize calls";
  // Every call came back having run on the GUI thread.
  EXPECT_EQ(served.load(), mine);
  EXPECT_EQ(mine, kRoundTrips);
}

TEST_F(LoopWake, MessagesPostedByAnotherThreadAreServedAtOnce) {
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  std::atomic<int> progress{0};
  HWND target = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER + 1) return;
    std::lock_guard lock(mu);
    ++answered;
    progress.fetch_add(1);
    cv.notify_all();
  });
  std::atomic<bool> done{false};
  int sent = 0;
  std::thread worker([&] {
    while (sent < kRoundTrips && rescues_ == 0) {
      ASSERT_TRUE(PostMessageA(target, WM_USER + 1, 0, 0));
      ++sent;
      std::unique_lock lock(mu);
      // A rescue frees the loop, which then answers: the wait always ends.
      cv.wait(lock, [&] { return answered == sent; });
    }
    done = true;
    PostMessageA(nullptr, WM_NULL, 0, 0);
  });
  RunLoopUntil(done, progress);
  worker.join();
  DeallocateHWnd(target);
  EXPECT_EQ(rescues_, 0) << "the GUI loop slept through posted messages";
  EXPECT_EQ(answered, sent);
  EXPECT_EQ(sent, kRoundTrips);
}

// A routine queued while the loop is busy must run before the loop waits, even when its
// wake-up was spent on the way: here an idle handler pumps the queue (as
// ProcessMessages in an OnIdle handler does) after the worker has queued its call.
TEST_F(LoopWake, ASynchronizeWhoseWakeUpWasSpentStillRunsBeforeTheLoopWaits) {
  std::atomic<bool> ran{false}, rescued{false};
  // The call is queued before its wake-up is sent: the handler waits for the wake-up
  // itself, or it could spend nothing and the wake-up come later.
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  TThread::SetWakeMainThread([&] {
    Backend().Wake();
    std::lock_guard lock(mu);
    woken = true;
    cv.notify_all();
  });
  struct RestoreWake {
    ~RestoreWake() { TThread::SetWakeMainThread([] { Backend().Wake(); }); }
  } restoreWake;
  std::thread worker;
  bool first = true;
  Application->OnIdle = [&](TObject*, bool&) {
    if (!first) return;
    first = false;
    worker = std::thread([&] { TThread::Synchronize(nullptr, [&] { ran = true; }); });
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return woken; });  // the call is queued and its wake-up sent
    }
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // ...and that wake-up spent
  };
  std::thread rescuer([&] {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!ran && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ran) {
      rescued = true;
      PostMessageA(nullptr, WM_NULL, 0, 0);
    }
  });
  while (!ran) Application->HandleMessage();
  rescuer.join();
  worker.join();
  Application->OnIdle = nullptr;
  EXPECT_FALSE(rescued) << "the routine waited until another event came";
}

TEST_F(LoopWake, TimersTickWithoutAnyOtherEvent) {
  static std::atomic<int> ticks{0};
  static std::atomic<bool> done{false};
  ticks = 0;
  done = false;
  const UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    if (ticks.fetch_add(1) + 1 >= 25) done = true;
  });
  ASSERT_NE(id, 0u);
  // Half a second of 20 ms ticks; a loop that needed another event to notice a due
  // timer would stand still until the rescuer's.
  RunLoopUntil(done, ticks);
  KillTimer(nullptr, id);
  EXPECT_EQ(rescues_, 0) << "a due timer waited for another event";
  EXPECT_GE(ticks.load(), 25);
}

// Four workers' Synchronize calls at once, among one-shot timers and posted messages;
// the message handler and the idle handler peek at the queue, which spends wake-ups (as
// handlers in the program do): every call, message and timer is served, and no call
// waits long for the loop.
TEST_F(LoopWake, ManySynchronizeRoundTripsAmongTimersAndPostedMessagesNeverWaitLong) {
  // A few seconds also in the sanitizer build.
  constexpr int kThreads = 4;
  // A call waits milliseconds on an idle machine; one that waits this long was freed by
  // some later event, not by its own wake-up.
  constexpr auto kLongestAllowed = std::chrono::seconds(10);
  // A lost wake-up hangs the loop once no other worker is left to wake it: the watchdog
  // fails the case rather than leave it to ctest's timeout.
  constexpr auto kNoProgressLimit = std::chrono::seconds(30);

  std::atomic<int> served{0}, completed{0}, posted{0}, answered{0}, timersSet{0}, ticks{0}, finished{0};
  std::atomic<long long> longestUs{0};
  HWND target = nullptr;
  target = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      answered.fetch_add(1);
      MSG peek;
      PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    } else if (m.Msg == WM_TIMER) {
      KillTimer(target, m.WParam);
      ticks.fetch_add(1);
    }
  });

  Application->OnIdle = [](TObject*, bool&) {
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
  };

  std::atomic<bool> over{false};
  std::thread watchdog([&] {
    int last = -1;
    auto lastChange = Clock::now();
    while (!over) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int now = completed + answered + ticks;
      if (now != last) {
        last = now;
        lastChange = Clock::now();
      } else if (Clock::now() - lastChange > kNoProgressLimit) {
        std::fprintf(stderr,
                     "the GUI loop hung: %d of %d round trips back, %d of %d posted messages and %d of %d timers "
                     "served, longest wait so far %lld ms\n",
                     completed.load(), kRoundTrips, answered.load(), posted.load(), ticks.load(), timersSet.load(),
                     longestUs.load() / 1000);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  });

  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      for (int n = 0; n < kRoundTrips / kThreads; ++n) {
        if (n % 10 == 0) {
          posted.fetch_add(1);
          PostMessageA(target, WM_USER + 1, 0, 0);
        }
        const bool withTimer = n % 50 == 0;
        const auto start = Clock::now();
        TThread::Synchronize(nullptr, [&] {
          served.fetch_add(1);
          if (withTimer && SetTimer(target, static_cast<UINT_PTR>(w + 1) * 1000000 + n, 1 + n % 5, nullptr))
            timersSet.fetch_add(1);
        });
        const long long us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        for (long long seen = longestUs; us > seen && !longestUs.compare_exchange_weak(seen, us);) {
        }
        completed.fetch_add(1);
      }
      finished.fetch_add(1);
      PostMessageA(nullptr, WM_NULL, 0, 0);
    });
  }
  const auto begun = Clock::now();
  while (finished < kThreads) Application->HandleMessage();
  const auto took = Clock::now() - begun;
  for (auto& t : workers) t.join();
  // The last timers and messages are still queued or due.
  while (answered < posted || ticks < timersSet) Application->HandleMessage();
  over = true;
  watchdog.join();
  DeallocateHWnd(target);

  std::printf("%d Synchronize round trips from %d threads in %lld ms, longest %lld us; %d posted messages, %d timers\n",
              completed.load(), kThreads,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              longestUs.load(), posted.load(), timersSet.load());
  EXPECT_EQ(served.load(), kRoundTrips);
  EXPECT_EQ(answered.load(), posted.load());
  EXPECT_EQ(ticks.load(), timersSet.load());
  EXPECT_GT(timersSet.load(), 0);
  EXPECT_LT(longestUs.load(), std::chrono::duration_cast<std::chrono::microseconds>(kLongestAllowed).count())
      << "a Synchronize call waited that long for the GUI loop";
}

}  // namespace
