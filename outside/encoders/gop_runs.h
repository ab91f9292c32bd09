// MPEG pictures coded on several processors: consecutive runs of whole closed GOPs go to
// encoder instances of their own, which code them side by side, and one joining thread
// writes the runs in order as one stream. Inside a run each picture is coded as one
// encoder codes it alone; at a seam the joiner keeps the players' decoder buffer whole:
// it walks the run's pictures from the fullness the stream before it really ends with, adds
// stuffing where a run coded from a lower fullness would overflow, and codes a run again
// from the true fullness, before anything of it is written, where it would underflow.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "decoder_buffer.h"
#include "encoding_session.h"

struct AVCodecContext;
struct AVFrame;

namespace outside {

class GopRuns {
 public:
  struct Settings {
    int runLength = 90;  // pictures of a run: whole GOPs
    int coders = 1;      // runs coded at once
    int gopLength = 0;     // pictures of the encoder's GOPs; 0 where unknown
    int heldPictures = 0;  // pictures the encoder holds back (its B-pictures in a row)
    // Each run but a part's first codes the last `warmUp` pictures of the run before it
    // (whole GOPs) first, from this decoder buffer fullness (bits), and throws them away.
    int warmUp = 0;
    double warmUpStart = 0;
    // A run coded on an encoder instance that coded an earlier run (its coder's) codes only
    // the last `resyncWarmUp` of those pictures first: the instance has its history.
    int resyncWarmUp = 0;
    // The first `warmUpFloorPictures` of a warm-up are coded with a Lagrange factor of at
    // least `warmUpLeastLambda`: a fresh rate control first guesses far too fine a
    // quantiser for detailed pictures, and the trellis quantiser then takes several times a
    // picture's usual time over each of them, and codes them again and again as the decoder
    // buffer refuses them, coarser by one step each time.
    int warmUpFloorPictures = 0;
    int warmUpLeastLambda = 0;
    // A picture number (from 1, over the whole encoding) whose encoder instance fails:
    // a test's way to make one fail mid-run. 0 for none.
    std::int64_t failAtPicture = 0;
    int roundedRate = 25;  // pictures a second as GOP time codes count them
    DecoderBuffer::Params buffer;  // the picture stream's decoder buffer
  };
  // What the joiner calls: each picture once, in order, with its coded packets and
  // sound; then done(true). Pictures that are dropped after a failure: done(false).
  struct Sink {
    std::function<Status(double initialFullness, AVCodecContext** coder)> openCoder;
    std::function<Status(PacketList* video, PacketList* sound, std::int64_t pictureInPart)> write;
    // The decoder buffer of the stream written so far.
    std::function<const DecoderBuffer&()> buffer;
    std::function<void(bool written)> done;
    std::function<void(const Status&)> fail;
  };

  GopRuns(const Settings& settings, Sink sink);
  GopRuns(const GopRuns&) = delete;
  GopRuns& operator=(const GopRuns&) = delete;
  ~GopRuns();  // writes what was given, as Close does

  // Takes the picture (a frame in the encoder's format, which it now owns) and its sound
  // packets. Waits while `coders` runs are being coded or wait to be joined. False once
  // the runs have failed; the picture is then dropped.
  bool Put(AVFrame* picture, PacketList* sound);
  // Ends the last run and waits until every picture given has been written or dropped.
  void Drain();
  // After Drain, once a new part is open: the next picture starts its first run.
  void NewPart();
  // Ends the part and the threads.
  void Close();
  // After a failure elsewhere: the pictures not yet written are dropped.
  void GiveUp();

 private:
  // A run's life. Two facts, each changed only under mu_: whether its pictures still come
  // (Run::inputEnded) and how far its coding has got (Run::stage). Who moves it on:
  //
  //   change                        by                when
  //   made, input open, kWaiting    the caller (Put)  the newest run is full or ended, or none
  //   made, input ended, kWaiting   an idle coder     a part drains (SplitOff: the rest of a run)
  //   input open -> ended           the caller        Put opens the next run; Drain
  //                                 its coder         it ends at kCoded (failed early)
  //   kWaiting -> kCoding           its coder (Code)  done with its run before
  //   kCoding  -> kCoded            its coder         CodeRun on its instance returned
  //   kCoded   -> kJoining          the joiner        it is the oldest run (NextCoded)
  //   kJoining -> gone              the joiner        written or dropped (Join)
  //
  // Who may touch each field in each stage (mu_: only while holding it):
  //
  //   field              kWaiting          kCoding                     kCoded   kJoining
  //   first, firstOverall, index, slot: set when made (mu_), then only read
  //   frames, sound      the caller adds while the input is open (mu_)         the joiner
  //                      SplitOff cuts off pictures not yet coded (mu_)
  //                                        its coder reads each once
  //                                        taken (mu_), stamps it (mu_)
  //                      the caller and SplitOff clone the last for a warm-up (mu_), any stage
  //   warmUp, start      set when made     its coder                   -        the joiner
  //   warmEnd, codedFrom -                 its coder                   -        the joiner
  //   video              -                 its coder (its length       -        the joiner
  //                                        changes under mu_)
  //   status             -                 its coder, at kCoded (mu_)           the joiner
  //
  // So the coder's writes outside the lock are handed to the joiner at kCoded, through mu_.
  // CodeRun runs twice over: on the coder in kCoding (CodingPass::kOnItsCoder), and on the
  // joiner in kJoining when the seam needs the run coded again (kAgainAlone); each time the
  // run is that thread's own.
  enum class RunStage;
  struct Run;
  struct Instance;
  struct Coding;
  // The first coding of a run is on its coder's instance, which it keeps for the next run,
  // and waits for the pictures still to come; one again is on an instance of its own, with
  // every picture there.
  enum class CodingPass { kOnItsCoder, kAgainAlone };
  // Where an idle coder may take over a run: the place of the run in runs_ and the picture
  // of it (a GOP boundary) that starts the part taken over.
  struct IdleSplit {
    std::size_t run = 0;
    std::size_t cut = 0;
  };

  void Code(int slot);
  // Codes the run's pictures on the instance in named steps; an instance that cannot go on
  // is closed. On the run's coder or on the joiner: whichever owns the run (above).
  Status CodeRun(Instance& instance, Run& run, CodingPass pass);
  // Opens a fresh instance (a part's first run, or none open) or goes on with the open one;
  // *warmFrom is the first warm-up picture it needs.
  Status Prepare(Coding& c, std::size_t* warmFrom);
  // Codes the warm-up pictures and throws what they give away.
  Status WarmUp(Coding& c, std::size_t warmFrom);
  // Codes the run's own pictures, waiting for those still to come when asked to.
  Status CodeOwn(Coding& c, bool waitForInput);
  // Gets the pictures the encoder holds back out of it.
  Status Flush(Coding& c, bool keepOpen);
  // Copies of the last pictures (whole GOPs) before picture `end` of the run, for the warm-up
  // of the run after it. Under mu_.
  std::vector<AVFrame*> WarmUpCopies(const Run& run, std::size_t end) const;

  void Join();
  bool Failed() const;
  // The oldest run once it is coded, moved on to kJoining; null once the runs are closing
  // and none is left.
  Run* NextCoded();
  // Whether the run keeps the decoder buffer whole after the stream written so far (a
  // constant-rate run first brought down with stuffing to the fullness it was coded from).
  // False with *s set where it could not be judged.
  bool FitsSeam(Run& run, Status* s);
  // Codes the run again, on the joining thread, until it fits its seam; a clear failure
  // where it never does.
  Status Recode(Run& run);
  // Hands each picture of the run to the sink in order (or, where `write` is false or a
  // write fails, drops it).
  void WriteRun(Run& run, bool write);

  void WakeAll();
  // While a part drains: the second half of the run with the most pictures left to code,
  // to cut off at a GOP for an idle coder; none where no run has enough left to pay for the
  // seam. Under mu_; it changes nothing, so a wait may ask it.
  std::optional<IdleSplit> FindIdleSplit(bool instanceOpen) const;
  // Cuts that part off into a run of its own for coder `slot`. Under mu_.
  Run* SplitOff(const IdleSplit& split, int slot);

  const Settings settings_;
  Sink sink_;

  mutable std::mutex mu_;
  // Runs joined or coded, failure, closing: for the caller and the joiner.
  std::condition_variable changed_;
  // Pictures, input ended, a run of its own, failure, closing: for each coder alone, so
  // that a picture given wakes only the coder that codes it.
  std::vector<std::condition_variable> coderWake_;
  std::deque<std::unique_ptr<Run>> runs_;  // in order; the oldest is joined next
  std::int64_t partPictures_ = 0;          // pictures of the current part given so far
  std::size_t runsInPart_ = 0;
  std::int64_t runsMade_ = 0;              // over the whole encoding: each run's coder
  std::int64_t pictures_ = 0;              // pictures given over the whole encoding
  bool failed_ = false;
  bool closing_ = false;
  bool draining_ = false;  // no more pictures come to the runs held
  std::vector<std::thread> coders_;
  std::thread joiner_;
};

}  // namespace outside
