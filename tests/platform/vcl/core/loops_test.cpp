// Loops and threads: Synchronize served by WaitFor and by modal loops, timers on
// the headless clock, modal results, deferred release and message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <vcl/extctrls.h>
#include <vcl/forms.h>
#include <vcl/headless.h>

namespace {

class LoopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every case starts from an initialized application, so a case never depends on what an
    // earlier one left running.
    Application->Initialize();
    // Clears any recorder a previous case installed, so message boxes are not answered by a lambda
    // that referred to that case's locals.
    SetMessageBoxRecorder(nullptr);
    // Clears any idle hook a previous case installed; hooks capture test locals by reference and
    // must not outlive their case.
    HeadlessSetIdleHook(nullptr);
    // Loops end at once in an ended application: a case before this one must not leave it so.
    ASSERT_FALSE(Application->Terminated());
  }
  void TearDown() override {
    // Hooks and recorders are cleared again on the way out, so even a case that fails midway
    // leaves no lambda holding references to its finished frame.
    HeadlessSetIdleHook(nullptr);
    SetMessageBoxRecorder(nullptr);
  }
};

// A worker that reports to the GUI thread a number of times, then ends.
class Reporter : public TThread {
 public:
  // The worker is created suspended and only starts at Resume; it reports into a vector it does
  // not own.
  Reporter(int times, std::vector<int>* seen) : TThread(true), times_(times), seen_(seen) {}

 protected:
  void Execute() override {
    // Checking Terminated on each pass is what lets a caller stop a long run early, between two
    // reports.
    for (int i = 0; i < times_ && !Terminated(); ++i) {
      Synchronize([this, i] {
        EXPECT_TRUE(TThread::IsMainThread());
        // The lambda runs on the GUI thread, so the vector is written from one thread only and
        // needs no lock.
        seen_->push_back(i);
      });
    }
    // This value is what WaitFor hands back to the waiting thread.
    SetReturnValue(42);
  }

 private:
  int times_;
  std::vector<int>* seen_;
};

TEST_F(LoopsTest, WaitForOnTheGuiThreadKeepsServingSynchronize) {
  std::vector<int> seen;
  // Fifty reports, each one blocking the worker until the GUI thread has run it.
  Reporter t(50, &seen);
  bool ended = false;
  t.OnTerminate = [&](TObject*) {
    EXPECT_TRUE(TThread::IsMainThread());
    ended = true;
  };
  EXPECT_TRUE(t.Suspended());
  t.Resume();
  // The worker ends only after all fifty Synchronize calls have run, so WaitFor on the GUI thread
  // must run them itself while it waits.
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_TRUE(ended) << "OnTerminate runs on the GUI thread during the wait";
  EXPECT_TRUE(t.Finished());
}

TEST_F(LoopsTest, StoppingAWorkerThatSynchronizesDoesNotDeadlock) {
  std::vector<int> seen;
  // A count too large to finish, so the run only ends because of Terminate.
  auto* t = new Reporter(1000000, &seen);
  t->Resume();
  while (seen.size() < 3) Application->ProcessMessages();
  t->Terminate();
  // The worker may be blocked in Synchronize at this point, so WaitFor has to serve that call to
  // let the worker see Terminated.
  t->WaitFor();
  EXPECT_LT(seen.size(), 1000000u);
  // Created without FreeOnTerminate, so the test deletes it itself, after WaitFor.
  delete t;
}

TEST_F(LoopsTest, ExceptionInSynchronizedMethodIsRaisedInTheWorker) {
  class Failing : public TThread {
   public:
    Failing() : TThread(true) {}
    std::string caught;

   protected:
    void Execute() override {
      try {
        // The throw happens on the GUI thread, yet the worker's own try block catches it.
        Synchronize([] { throw Exception("from the GUI side"); });
      } catch (const Exception& e) {
        caught = e.Message;
      }
    }
  } t;
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.caught, "from the GUI side");
}

TEST_F(LoopsTest, ThreadCreatedRunningStartsAtTheNextLoopTurnAndMayFreeItself) {
  std::atomic<bool> ran{false};
  class Quick : public TThread {
   public:
    // Passing false starts the thread without Resume; with FreeOnTerminate it is never deleted
    // here, so q must not be used once OnTerminate has run.
    explicit Quick(std::atomic<bool>* ran) : TThread(false), ran_(ran) { SetFreeOnTerminate(true); }

   protected:
    void Execute() override { *ran_ = true; }

   private:
    std::atomic<bool>* ran_;
  };
  bool terminated = false;
  auto* q = new Quick(&ran);
  // OnTerminate is set right after construction, on the GUI thread; the case expects it to run
  // only once the loop turns.
  q->OnTerminate = [&](TObject*) { terminated = true; };
  // Milliseconds on an idle machine; the limit only tells a hang from a loaded one.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!terminated && std::chrono::steady_clock::now() < limit) {
    Application->ProcessMessages();
    // The short sleep keeps the polling loop from spinning a processor while the worker starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(terminated);
}

TEST_F(LoopsTest, ModalLoopServesSynchronizeAndReturnsTheModalResult) {
  auto* form = new TForm(nullptr);
  std::vector<int> seen;
  Reporter t(5, &seen);
  // The worker starts only once the form is shown, so all five reports arrive while ShowModal's
  // loop is running.
  form->OnShow = [&](TObject*) { t.Resume(); };
  // Once the worker has reported everything, the "user" closes with OK.
  HeadlessSetIdleHook([&]() -> bool {
    // The mrNone check makes the hook set the result once; it returns true only on the turn it
    // acts.
    if (seen.size() == 5 && form->ModalResult() == mrNone) {
      form->SetModalResult(mrOk);
      return true;
    }
    return false;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(seen.size(), 5u);
  // Joined before t leaves scope, since the worker may still be finishing after its last report.
  t.WaitFor();
  FreeComponent(form);
}

TEST_F(LoopsTest, ModalFormRefusingToCloseStaysOpen) {
  auto* form = new TForm(nullptr);
  int asked = 0;
  // The first query refuses (asked becomes 1) and the second allows (asked becomes 2), so one
  // refused close keeps the loop going until the hook sets mrCancel again.
  form->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked >= 2; };
  HeadlessSetIdleHook([&]() -> bool {
    form->SetModalResult(mrCancel);
    return true;
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  // Showing modally a form that is already visible is refused.
  HeadlessSetIdleHook(nullptr);
  // Shown modelessly first, so the ShowModal that follows finds a visible form.
  form->Show();
  EXPECT_THROW(form->ShowModal(), EInvalidOperation);
  FreeComponent(form);
}

TEST_F(LoopsTest, OtherWindowsTakeNoInputWhileAModalFormRuns) {
  auto* main = new TForm(nullptr);
  // Without a border, the point 10,10 falls on the form itself, so a click there would reach
  // OnClick.
  main->SetBorderStyle(bsNone);
  main->SetBounds(0, 0, 100, 100);
  int clicks = 0;
  main->OnClick = [&](TObject*) { ++clicks; };
  main->Show();
  auto* dialog = new TForm(nullptr);
  int step = 0;
  HeadlessSetIdleHook([&]() -> bool {
    if (step == 0) {
      // On the first idle turn the click goes to the main form while the dialog runs modally; on
      // the next turn the dialog closes.
      HeadlessClick(main, 10, 10);
      ++step;
      return true;
    }
    dialog->SetModalResult(mrOk);
    return true;
  });
  dialog->ShowModal();
  EXPECT_EQ(clicks, 0);
  HeadlessSetIdleHook(nullptr);
  // After the modal loop has ended, the same click does reach the form.
  HeadlessClick(main, 10, 10);
  Application->ProcessMessages();
  EXPECT_EQ(clicks, 1);
  FreeComponent(dialog);
  FreeComponent(main);
}

TEST_F(LoopsTest, TimersTickOnTheFakeClockOnly) {
  // The fake clock starts at 10000, so every later tick time is measured from there and the wall
  // clock never matters.
  HeadlessUseFakeClock(10000);
  TTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_TRUE(timer.Enabled());
  // One turn at the start time, before any advance; after 999 more the interval of 1000 is not yet
  // over, and the next single step completes it.
  Application->ProcessMessages();
  HeadlessAdvanceClock(999);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 0);
  HeadlessAdvanceClock(1);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 1);
  // A long stall gives one tick, not a burst.
  HeadlessAdvanceClock(5000);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 2);
  // Disabled during another 5000, the timer gives no tick at all.
  timer.SetEnabled(false);
  HeadlessAdvanceClock(5000);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 2);
  // Re-enabling starts a whole interval again.
  timer.SetInterval(200);
  timer.SetEnabled(true);
  HeadlessAdvanceClock(199);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 2);
  HeadlessAdvanceClock(1);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 3);
}

// Ticks of several timers wait in the queue at once; one killed by an earlier one's
// handler never ticks, wherever its tick stood.
TEST_F(LoopsTest, AKilledTimersQueuedTickDoesNotArrive) {
  HeadlessUseFakeClock(10000);
  std::vector<UINT_PTR> ticks;
  HWND h = nullptr;
  // h is assigned only after AllocateHWnd returns, but the handler uses it only on WM_TIMER, which
  // can only come later.
  h = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    ticks.push_back(m.WParam);
    // Timer 1's handler kills timer 3, whose tick is already due after the same 100 ms advance.
    if (m.WParam == 1) KillTimer(h, 3);
  });
  // All three timers have the same 100 ms interval, so one advance makes all three due at once.
  for (UINT_PTR id : {1, 2, 3}) ASSERT_NE(SetTimer(h, id, 100, nullptr), 0u);
  HeadlessAdvanceClock(100);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, (std::vector<UINT_PTR>{1, 2}));
  // Timer 3 is already gone; only the other two remain to kill before the window is freed.
  KillTimer(h, 1);
  KillTimer(h, 2);
  DeallocateHWnd(h);
}

TEST_F(LoopsTest, CountdownClosesAModalFormFromItsTimer) {
  HeadlessUseFakeClock(0);
  auto* form = new TForm(nullptr);
  // Owned by the form, so FreeComponent(form) frees the timer as well.
  auto* timer = new TTimer(form);
  // Kept off until OnShow, so the countdown begins only when the modal loop starts.
  timer->SetEnabled(false);
  int seconds = 0;
  std::vector<int> shown;
  form->OnShow = [&](TObject*) {
    seconds = 3;
    timer->SetEnabled(true);
  };
  timer->OnTimer = [&](TObject*) {
    // With seconds at 3, the ticks take it to 2 and 1, both recorded, then to 0, which stops the
    // timer and closes the form.
    if (--seconds == 0) {
      timer->SetEnabled(false);
      form->SetModalResult(mrOk);
    } else {
      shown.push_back(seconds);
    }
  };
  // Each idle turn moves the fake clock by 1000, exactly the timer's default interval, so each
  // turn makes one tick due.
  HeadlessSetIdleHook([]() -> bool {
    HeadlessAdvanceClock(1000);
    return true;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(shown, (std::vector<int>{2, 1}));
  FreeComponent(form);
}

TEST_F(LoopsTest, CloseWithCaFreeReleasesTheFormAfterTheCurrentMessage) {
  auto* form = new TForm(nullptr);
  form->Show();
  bool destroyed = false;
  form->OnDestroy = [&](TObject*) { destroyed = true; };
  form->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
  // The handle is read before Close, so it can still be checked after the form is freed.
  HWND h = form->Handle();
  // With caFree, Close only arranges the release; the form and its window last until the loop runs
  // again.
  form->Close();
  EXPECT_FALSE(destroyed) << "freed only once the loop runs again";
  EXPECT_TRUE(IsWindow(h));
  Application->ProcessMessages();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(LoopsTest, CloseHidesByDefaultAndCaNoneKeepsTheForm) {
  auto* form = new TForm(nullptr);
  form->Show();
  int hides = 0;
  form->OnHide = [&](TObject*) { ++hides; };
  // With no OnClose set, Close hides the form and runs OnHide once.
  form->Close();
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(HeadlessWindowVisible(form->Handle()));
  EXPECT_EQ(hides, 1);
  form->Show();
  // caNone makes Close do nothing.
  form->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
  form->Close();
  EXPECT_TRUE(form->Visible());
  // A refusing OnCloseQuery stops the close before OnClose is even asked.
  form->OnCloseQuery = [](TObject*, bool& can) { can = false; };
  form->OnClose = nullptr;
  form->Close();
  EXPECT_TRUE(form->Visible());
  FreeComponent(form);
}

TEST_F(LoopsTest, MessageBoxIsAModalFormThatTheRecorderAnswers) {
  auto* owner = new TForm(nullptr);
  owner->SetCaption("Owner");
  owner->Show();
  std::vector<MessageBoxInfo> boxes;
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    boxes.push_back(info);
    EXPECT_TRUE(HeadlessWindowVisible(info.box));
    EXPECT_EQ(HeadlessWindowTitle(info.box), info.caption);
    // Masking with MB_TYPEMASK drops icon flags, so MB_ICONERROR alone counts as a plain OK box
    // and gets IDOK, while MB_YESNO gets IDNO.
    return (info.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  });
  EXPECT_EQ(MessageBoxA(owner->Handle(), "Please stop the converting at first!", "Error", MB_ICONERROR), IDOK);
  EXPECT_EQ(MessageBoxA(owner->Handle(), "Convert the whole title?", "Confirm please", MB_YESNO), IDNO);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, owner->Handle());
  EXPECT_EQ(boxes[0].text, "Please stop the converting at first!");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  // The recorder saw the box's handle while the box was open; after MessageBoxA returns, that
  // handle is no longer a window.
  EXPECT_FALSE(IsWindow(boxes[0].box)) << "the box is gone once answered";
  FreeComponent(owner);
}

// A program ending with nobody to answer: the open box ends, later ones answer at once,
// each with the answer that does not go ahead, and their texts go to standard error.
TEST_F(LoopsTest, UnattendedMessageBoxesAnswerAtOnceWithTheirSafestAnswer) {
  std::vector<std::string> asked;
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    asked.push_back(info.text);
    // A zero answer leaves the box open and its modal loop running.
    return 0;  // left open: nobody answers
  });
  HeadlessSetIdleHook([&]() -> bool {
    if (asked.empty()) return false;
    // The hook removes itself, so the switch to unattended happens only once, on the first idle
    // turn after the box appears.
    HeadlessSetIdleHook(nullptr);
    TThread::Queue([] { SetMessageBoxesUnattended(true); });  // as a signal arrives
    return true;
  });
  // The unattended texts go to standard error, which gtest captures here for comparison.
  testing::internal::CaptureStderr();
  // The open box ends with IDNO; each later box answers at once without reaching the recorder: OK
  // for the error, Cancel for yes/no/cancel, Abort for abort/retry/ignore, Cancel for OK/Cancel.
  EXPECT_EQ(MessageBoxA(nullptr, "Replace it?", "Confirm please", MB_YESNO), IDNO);
  EXPECT_EQ(asked, std::vector<std::string>{"Replace it?"});
  EXPECT_EQ(MessageBoxA(nullptr, "Out of disk", "Error", MB_ICONERROR), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Q", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Q", MB_ABORTRETRYIGNORE), IDABORT);
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Q", MB_OKCANCEL), IDCANCEL);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked.size(), 1u) << "no box was shown once unattended";
  EXPECT_EQ(said, "[Confirm please] Replace it?\n[Error] Out of disk\n[Q] Go on?\n[Q] Again?\n[Q] Sure?\n");
  // Turning unattended mode back off makes the next box reach the recorder again.
  SetMessageBoxesUnattended(false);
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    asked.push_back(info.text);
    return IDYES;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Attended again", "Q", MB_YESNO), IDYES);
  EXPECT_EQ(asked.back(), "Attended again");
}

TEST_F(LoopsTest, MessageBoxAnsweredByInputAndFromAWorkerThread) {
  // The recorder leaves the box open; the "user" presses N on the keyboard.
  HWND box = nullptr;
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    box = info.box;
    return 0;
  });
  HeadlessSetIdleHook([&]() -> bool {
    if (!box) return false;
    // FindControl maps the box's handle to its form so that a key can be sent to it.
    auto* f = dynamic_cast<TCustomForm*>(FindControl(box));
    HeadlessChar(f, 'n');
    // Reset so the hook presses a key only once for each box it sees.
    box = nullptr;
    return true;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);

  // From a worker the box runs on the GUI thread, which serves it in WaitFor.
  SetMessageBoxRecorder([](const MessageBoxInfo&) { return IDYES; });
  HeadlessSetIdleHook(nullptr);
  class Asker : public TThread {
   public:
    Asker() : TThread(true) {}
    int answer = 0;

   protected:
    // Called from the worker, the box has to run on the GUI thread, which is blocked in WaitFor.
    void Execute() override { answer = MessageBoxA(nullptr, "From the worker", "Error", MB_YESNO); }
  } t;
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.answer, IDYES);
}

// Stopping a conversion: the GUI thread waits for the worker, whose last report is
// an error box shown through Synchronize; the box's own loop serves the worker's
// later calls too.
TEST_F(LoopsTest, WorkerShowsAnErrorBoxWhileTheGuiThreadWaitsForIt) {
  std::vector<std::string> order;
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    order.push_back("box:" + info.text);
    return IDOK;
  });
  class Stopping : public TThread {
   public:
    explicit Stopping(std::vector<std::string>* order) : TThread(true), order_(order) {}

   protected:
    void Execute() override {
      Synchronize([this] { order_->push_back("progress"); });
      // The box's own modal loop runs inside a Synchronize call, and the worker stays blocked
      // until the box is answered.
      Synchronize([this] { MessageBoxA(nullptr, "Program Exception ,have to stop!", "Error", MB_ICONERROR); });
      Synchronize([this] { order_->push_back("reset"); });
    }

   private:
    std::vector<std::string>* order_;
  } t(&order);
  t.Resume();
  t.WaitFor();
  // The reset report comes after the box, so the worker did not move on until the box had been
  // answered.
  EXPECT_EQ(order, (std::vector<std::string>{"progress", "box:Program Exception ,have to stop!", "reset"}));
}

TEST_F(LoopsTest, HandlerExceptionIsShownByTheLoopAndTheLoopGoesOn) {
  auto* form = new TForm(nullptr);
  form->SetBorderStyle(bsNone);
  // The exception escapes the handler into the loop, which shows it as a box captioned with the
  // application's title.
  form->OnClick = [](TObject*) { throw Exception("handler failed"); };
  form->Show();
  std::vector<std::string> texts;
  SetMessageBoxRecorder([&](const MessageBoxInfo& info) {
    texts.push_back(info.text);
    EXPECT_EQ(info.caption, Application->Title());
    return IDOK;
  });
  HeadlessUseFakeClock(1000);
  HeadlessClick(form, 5, 5);
  Application->ProcessMessages();
  // Without this advance, the second click would come too soon after the first.
  HeadlessAdvanceClock(1000);  // not a double click
  HeadlessClick(form, 5, 5);
  Application->ProcessMessages();
  EXPECT_EQ(texts, (std::vector<std::string>{"handler failed", "handler failed"}));
  // OnException replaces the box.
  std::string seen;
  Application->OnException = [&](TObject*, const Exception& e) { seen = e.Message; };
  // An int is thrown, not an Exception; the checks below expect it to leave seen empty and to add
  // no box.
  form->OnClick = [](TObject*) { throw 17; };
  HeadlessAdvanceClock(1000);
  HeadlessClick(form, 5, 5);
  Application->ProcessMessages();
  Application->OnException = nullptr;
  EXPECT_EQ(seen, "");
  EXPECT_EQ(texts.size(), 2u);
  FreeComponent(form);
}

TEST_F(LoopsTest, SendAndPostFromAnotherThreadReachTheGuiThread) {
  std::vector<std::string> got;
  HWND w = AllocateHWnd([&](TMessage& m) {
    // Only the two user messages are handled; the helper window gets any others as well.
    if (m.Msg == WM_USER + 1 || m.Msg == WM_USER + 2) {
      EXPECT_TRUE(TThread::IsMainThread());
      got.push_back(std::to_string(m.Msg - WM_USER) + ":" + std::to_string(m.WParam));
      // The result is what SendMessageA returns in the worker.
      m.Result = 7;
    }
  });
  LRESULT sent = 0;
  std::thread worker([&] {
    PostMessageA(w, WM_USER + 1, 5, 0);
    // SendMessageA blocks the worker until the GUI thread has handled the message.
    sent = SendMessageA(w, WM_USER + 2, 6, 0);
  });
  while (got.size() < 2) Application->HandleMessage();
  worker.join();
  // Like the system, a message sent from another thread does not wait behind the
  // posted ones.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"1:5", "2:6"}));
  EXPECT_EQ(sent, 7);
  DeallocateHWnd(w);
  // Once the window is freed, posting to it fails and sending to it returns 0.
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0)) << "a freed handle is unknown";
  EXPECT_EQ(SendMessageA(w, WM_USER + 2, 0, 0), 0);
}

}  // namespace
