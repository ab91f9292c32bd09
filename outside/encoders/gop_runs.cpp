// Runs of GOPs coded side by side and joined in order.
#include "gop_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <sys/resource.h>
#include <unistd.h>

namespace outside {

namespace {
// How much lower than the rest of the program the coders run: the pictures are read,
// decoded and scaled on other threads, which would otherwise wait for a processor behind
// the coders at every hand-over and leave the coders short of pictures.
constexpr int kCoderNiceness = 5;

// A run coded from an assumed fullness is taken only where each of its pictures is in the
// buffer with this much to spare at the true one: the pictures' vbv_delay stands for the
// fullness less the header before it, which a player's check counts from.
constexpr double kSeamMarginBits = 1024;

// Codings of a run whose seam the buffer refuses, each from a lower fullness than the one
// before, before the run fails.
constexpr int kRecodeAttempts = 4;

// A black picture of the size and format of `like`: it costs the encoder and its rate
// control next to nothing (its predictors learn nothing from a flat picture).
AVFrame* BlackPicture(const AVFrame* like) {
  if (like->format != AV_PIX_FMT_YUV420P) return av_frame_clone(like);
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = like->format;
  f->width = like->width;
  f->height = like->height;
  if (av_frame_copy_props(f, like) < 0 || av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  const int chromaHeight = (f->height + 1) / 2;
  for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0], 16, static_cast<std::size_t>(f->width));
  for (int plane = 1; plane <= 2; ++plane)
    for (int y = 0; y < chromaHeight; ++y)
      std::memset(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane], 128, static_cast<std::size_t>((f->width + 1) / 2));
  return f;
}
}  // namespace

// Where a run is in its coding and joining (the table in gop_runs.h). Whether its pictures
// still come is a fact of its own (Run::inputEnded).
enum class GopRuns::RunStage {
  kWaiting,  // its coder has not taken it up
  kCoding,   // its coder codes it
  kCoded,    // coded, or failed (its status): waits for the joiner
  kJoining,  // the joiner checks its seam, may code it again, writes it and lets it go
};

struct GopRuns::Run {
  // Set when it is made, under mu_, and never changed after.
  std::int64_t first = 0;         // number of its first picture in the part
  std::int64_t firstOverall = 0;  // the same over the whole encoding
  std::size_t index = 0;          // its number in the part
  int slot = 0;                   // the coder that codes it
  // Under mu_ only.
  RunStage stage = RunStage::kWaiting;
  bool inputEnded = false;  // no more pictures come to it
  // The fields below belong to whoever the table in gop_runs.h names for the run's stage.
  double start = -1;  // the fullness it is coded from; below 0 for the part's own
  std::vector<AVFrame*> frames;
  std::vector<PacketList> sound;
  // The last pictures of the run before (whole GOPs), coded first and thrown away, so that
  // the rate control comes to the run's first picture with the history and the buffer
  // level that the pictures before it give, as one encoder coding on would.
  std::vector<AVFrame*> warmUp;
  double warmEnd = -1;  // the rate control's buffer fullness after the warm-up, in bits
  std::int64_t codedFrom = 0;  // pictures its encoder instance coded before the run's first
  Status status;
  // The packets that came out after each picture was given; the last picture's also hold
  // what the end of the run flushed out.
  std::vector<PacketList> video;

  ~Run() {
    for (AVFrame*& f : frames) av_frame_free(&f);
    for (AVFrame*& f : warmUp) av_frame_free(&f);
    for (PacketList& p : sound) FreePackets(&p);
    for (PacketList& p : video) FreePackets(&p);
  }
};

GopRuns::GopRuns(const Settings& settings, Sink sink)
    : settings_(settings), sink_(std::move(sink)), coderWake_(static_cast<std::size_t>(std::max(1, settings.coders))) {
  try {
    for (int i = 0; i < std::max(1, settings_.coders); ++i) coders_.emplace_back([this, i] { Code(i); });
    joiner_ = std::thread([this] { Join(); });
  } catch (...) {
    Close();
    throw;
  }
}

GopRuns::~GopRuns() { Close(); }

std::vector<AVFrame*> GopRuns::WarmUpCopies(const Run& run, std::size_t end) const {
  std::vector<AVFrame*> copies;
  const std::size_t keep = std::min(end, static_cast<std::size_t>(std::max(0, settings_.warmUp)));
  for (std::size_t i = end - keep; i < end; ++i) {
    AVFrame* ref = av_frame_clone(run.frames[i]);
    if (!ref) break;  // then the instance warms up on fewer pictures
    ref->pict_type = AV_PICTURE_TYPE_NONE;
    copies.push_back(ref);
  }
  return copies;
}

bool GopRuns::Put(AVFrame* picture, PacketList* sound) {
  std::unique_lock lock(mu_);
  Run* run = runs_.empty() ? nullptr : runs_.back().get();
  if (!failed_ && (!run || run->inputEnded || static_cast<int>(run->frames.size()) >= settings_.runLength)) {
    if (run && !run->inputEnded) {
      run->inputEnded = true;
      coderWake_[static_cast<std::size_t>(run->slot)].notify_one();
    }
    // The warm-up is taken now: once the wait below lets go of the lock, the run before may
    // be coded, joined and gone.
    std::vector<AVFrame*> warmUp;
    if (runsInPart_ > 0 && run) warmUp = WarmUpCopies(*run, run->frames.size());
    // Every run held is being coded or waits to be joined: that bounds the pictures held.
    changed_.wait(lock, [&] { return failed_ || static_cast<int>(runs_.size()) < std::max(1, settings_.coders); });
    if (failed_) {
      for (AVFrame*& f : warmUp) av_frame_free(&f);
    } else {
      auto next = std::make_unique<Run>();
      next->first = partPictures_;
      next->firstOverall = pictures_;
      next->index = runsInPart_;
      // In turn: the runs held at once (at most one a coder) each have a coder of their own.
      next->slot = static_cast<int>(runsMade_++ % std::max(1, settings_.coders));
      next->warmUp = std::move(warmUp);
      runsInPart_ = next->index + 1;
      next->start = next->index == 0 ? -1.0 : settings_.warmUpStart;
      run = next.get();
      runs_.push_back(std::move(next));
    }
  }
  if (failed_) {
    av_frame_free(&picture);
    FreePackets(sound);
    return false;
  }
  // A run after the part's first opens a closed GOP of its own, as the encoder coding on
  // would there: its length is a whole number of the encoder's GOPs.
  if (run->index > 0 && run->frames.empty()) picture->pict_type = AV_PICTURE_TYPE_I;
  run->frames.push_back(picture);
  run->sound.emplace_back();
  run->sound.back().swap(*sound);
  ++partPictures_;
  ++pictures_;
  coderWake_[static_cast<std::size_t>(run->slot)].notify_one();
  return true;
}

void GopRuns::Drain() {
  std::unique_lock lock(mu_);
  if (!runs_.empty()) runs_.back()->inputEnded = true;
  // The coders without a run may now take over a part of another's.
  draining_ = true;
  for (std::condition_variable& c : coderWake_) c.notify_all();
  changed_.wait(lock, [&] { return runs_.empty(); });
  draining_ = false;
}

// The last runs of a part start one after another as their pictures come, so they end one
// after another too, with the processors of the coders done first idle until the last
// ends. A coder done takes over the second half of the run with the most left.
std::optional<GopRuns::IdleSplit> GopRuns::FindIdleSplit(bool instanceOpen) const {
  const auto gop = static_cast<std::size_t>(std::max(0, settings_.gopLength));
  if (!draining_ || failed_ || closing_ || gop == 0) return std::nullopt;
  std::optional<IdleSplit> best;
  std::size_t most = 0;
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    const Run& r = *runs_[k];
    // A run its coder has not yet taken up counts too: it is then cut before its start.
    if (!r.inputEnded || (r.stage != RunStage::kWaiting && r.stage != RunStage::kCoding)) continue;
    const std::size_t left = r.frames.size() - std::min(r.frames.size(), r.video.size());
    if (left > most) {
      most = left;
      best = IdleSplit{k, 0};
    }
  }
  // The new seam costs the pictures coded before the run's own (a GOP on an instance that
  // goes on, the whole warm-up on a fresh one); halving what is left must save more.
  const auto before = static_cast<std::size_t>(std::max(0, instanceOpen ? settings_.resyncWarmUp : settings_.warmUp));
  if (!best || most < 2 * before + 2 * gop) return std::nullopt;
  const Run& from = *runs_[best->run];
  const std::size_t done = from.video.size();
  // Runs are whole GOPs from their first picture, so a GOP boundary of the run is one of
  // the stream.
  best->cut = (done + most / 2 + gop - 1) / gop * gop;
  if (best->cut <= done || best->cut >= from.frames.size()) return std::nullopt;
  return best;
}

GopRuns::Run* GopRuns::SplitOff(const IdleSplit& split, int slot) {
  Run& from = *runs_[split.run];
  const std::size_t cut = split.cut;
  auto next = std::make_unique<Run>();
  next->first = from.first + static_cast<std::int64_t>(cut);
  next->firstOverall = from.firstOverall + static_cast<std::int64_t>(cut);
  next->index = from.index + 1;  // never a part's first
  next->slot = slot;
  next->start = settings_.warmUpStart;
  next->inputEnded = true;
  next->warmUp = WarmUpCopies(from, cut);
  next->frames.assign(from.frames.begin() + static_cast<std::ptrdiff_t>(cut), from.frames.end());
  from.frames.resize(cut);
  next->frames.front()->pict_type = AV_PICTURE_TYPE_I;
  next->sound.assign(std::make_move_iterator(from.sound.begin() + static_cast<std::ptrdiff_t>(cut)),
                     std::make_move_iterator(from.sound.end()));
  from.sound.resize(cut);
  Run* run = next.get();
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(split.run) + 1, std::move(next));
  return run;
}

void GopRuns::NewPart() {
  std::lock_guard lock(mu_);
  partPictures_ = 0;
  runsInPart_ = 0;
}

void GopRuns::GiveUp() {
  {
    std::lock_guard lock(mu_);
    failed_ = true;
  }
  WakeAll();
}

void GopRuns::WakeAll() {
  changed_.notify_all();
  for (std::condition_variable& c : coderWake_) c.notify_all();
}

void GopRuns::Close() {
  if (!joiner_.joinable() && coders_.empty()) return;
  Drain();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  WakeAll();
  for (std::thread& t : coders_) t.join();
  coders_.clear();
  if (joiner_.joinable()) joiner_.join();
}

// An encoder instance that codes one coder's runs one after another, so that its rate
// control carries its history on from run to run.
struct GopRuns::Instance {
  AVCodecContext* coder = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t sent = 0;  // pictures given to it: the next one's time stamp
  DecoderBuffer model;    // the decoder buffer as its rate control has it
  AVFrame* black = nullptr;  // what pushes a run's last pictures out, made once

  ~Instance() { Close(); }
  bool Open() const { return coder != nullptr; }
  void Close() {
    avcodec_free_context(&coder);
    av_packet_free(&packet);
    av_frame_free(&black);
    sent = 0;
  }
};

// One coding of a run on an instance. Pictures given before the run's own are warm-up (or,
// from the instance's run before, the pictures that pushed its last ones out): what they
// give is thrown away, but walked through the buffer as the rate control did, for the level
// the run's own start from.
struct GopRuns::Coding {
  Instance& in;
  Run& run;
  bool partStart = false;      // the part's first run, coded from the part's own start
  std::int64_t ownFrom = -1;   // the instance's number for the run's first picture, once known
  std::size_t given = 0;       // the run's own pictures given
  std::size_t out = 0;         // and coded

  // Time stamps count on over the instance's life, as its rate control expects them to.
  Status Send(AVFrame* frame, bool stamped = false) {
    if (!stamped) frame->pts = in.sent;
    ++in.sent;
    if (int err = avcodec_send_frame(in.coder, frame); err < 0)
      return Status::Fail(E_FAIL, "The video encoder failed: " + AvErrorText(err));
    return {};
  }

  // Takes what the instance gives; keeps what belongs to the run's own pictures.
  Status Take() {
    for (;;) {
      const int err = avcodec_receive_packet(in.coder, in.packet);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
      if (err < 0) return Status::Fail(E_FAIL, "The video encoder failed: " + AvErrorText(err));
      const std::int64_t at = ownFrom >= 0 ? in.packet->pts - ownFrom : -1;
      const bool own = at >= 0 && static_cast<std::size_t>(at) < given;
      if (own && out == 0 && !partStart) run.warmEnd = in.model.Fullness();
      in.model.TakeOut(8LL * in.packet->size);
      if (!own) {
        av_packet_unref(in.packet);
        continue;
      }
      AVPacket* kept = av_packet_clone(in.packet);
      av_packet_unref(in.packet);
      if (!kept) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
      // The encoder counts from its own start; the stream from the part's.
      kept->pts += run.first - ownFrom;
      if (kept->dts != AV_NOPTS_VALUE) kept->dts += run.first - ownFrom;
      run.video[given - 1].push_back(kept);
      ++out;
    }
  }
};

void GopRuns::Code(int slot) {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kCoderNiceness);  // best effort
  Instance instance;
  auto own = [&] {
    for (auto& r : runs_)
      if (r->slot == slot && r->stage == RunStage::kWaiting) return r.get();
    return static_cast<Run*>(nullptr);
  };
  for (;;) {
    Run* run = nullptr;
    {
      std::unique_lock lock(mu_);
      coderWake_[static_cast<std::size_t>(slot)].wait(
          lock, [&] { return closing_ || own() || FindIdleSplit(instance.Open()).has_value(); });
      run = own();
      if (!run)
        if (const std::optional<IdleSplit> split = FindIdleSplit(instance.Open())) run = SplitOff(*split, slot);
      if (!run) return;  // closing
      run->stage = RunStage::kCoding;
    }
    const Status s = CodeRun(instance, *run, CodingPass::kOnItsCoder);
    {
      std::lock_guard lock(mu_);
      run->status = s;
      run->stage = RunStage::kCoded;
      // A run given up early takes no more pictures: the next go to a run of their own.
      run->inputEnded = true;
    }
    changed_.notify_all();
  }
}

Status GopRuns::CodeRun(Instance& in, Run& run, CodingPass pass) {
  Coding c{in, run, run.start < 0};
  std::size_t warmFrom = 0;
  Status s = Prepare(c, &warmFrom);
  if (s.ok()) s = WarmUp(c, warmFrom);
  if (s.ok()) s = CodeOwn(c, pass == CodingPass::kOnItsCoder);
  if (s.ok()) s = Flush(c, pass == CodingPass::kOnItsCoder);
  if (!s.ok()) in.Close();  // no instance goes on from a coding that broke off
  return s;
}

Status GopRuns::Prepare(Coding& c, std::size_t* warmFrom) {
  Instance& in = c.in;
  // A part's first run starts where the part's own stream does (the encoder's default);
  // a later one warms a fresh instance up from a fullness of its own, or goes on with the
  // instance of its coder's run before, which then needs only a few pictures to resync.
  c.run.warmEnd = -1;
  if (c.partStart || !in.Open()) {
    in.Close();
    if (Status s = sink_.openCoder(c.run.start, &in.coder); !s.ok()) return s;
    in.packet = av_packet_alloc();
    if (!in.packet) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
    in.model = DecoderBuffer(settings_.buffer.RateControlView(), in.coder->rc_initial_buffer_occupancy);
    *warmFrom = 0;
  } else {
    const auto resync = static_cast<std::size_t>(std::max(0, settings_.resyncWarmUp));
    *warmFrom = c.run.warmUp.size() > resync ? c.run.warmUp.size() - resync : 0;
  }
  return {};
}

Status GopRuns::WarmUp(Coding& c, std::size_t warmFrom) {
  AVCodecContext* coder = c.in.coder;
  const std::vector<AVFrame*>& pictures = c.run.warmUp;
  std::int64_t leastLambda = 0;
  const std::size_t warm = pictures.size() - warmFrom;
  // A fresh instance's first warm-up pictures are coded no finer than the floor.
  const bool floored = warmFrom == 0 && warm > 0 && settings_.warmUpLeastLambda > 0 &&
                       av_opt_get_int(coder->priv_data, "lmin", 0, &leastLambda) >= 0;
  auto setLeastLambda = [&](std::int64_t lambda) {
    if (av_opt_set_int(coder->priv_data, "lmin", lambda, 0) < 0)
      return Status::Fail(E_FAIL, "The video encoder refused its least Lagrange factor.");
    return Status{};
  };
  const auto floorEnd = static_cast<std::size_t>(std::max(0, settings_.warmUpFloorPictures));
  for (std::size_t j = 0; j < warm; ++j) {
    if (floored && (j == 0 || j == floorEnd)) {
      const std::int64_t lambda = j == 0 ? std::max<std::int64_t>(leastLambda, settings_.warmUpLeastLambda) : leastLambda;
      if (Status s = setLeastLambda(lambda); !s.ok()) return s;
    }
    AVFrame* frame = pictures[warmFrom + j];
    // The warm-up opens a GOP of its own, whatever the instance coded before it.
    if (j == 0) frame->pict_type = AV_PICTURE_TYPE_I;
    if (Status s = c.Send(frame); !s.ok()) return s;
    if (Status s = c.Take(); !s.ok()) return s;
  }
  if (floored && warm <= floorEnd) return setLeastLambda(leastLambda);
  return {};
}

Status GopRuns::CodeOwn(Coding& c, bool waitForInput) {
  Run& run = c.run;
  c.ownFrom = c.in.sent;
  run.codedFrom = c.ownFrom;
  for (std::size_t i = 0;; ++i) {
    AVFrame* frame = nullptr;
    {
      std::unique_lock lock(mu_);
      if (waitForInput)
        coderWake_[static_cast<std::size_t>(run.slot)].wait(
            lock, [&] { return failed_ || i < run.frames.size() || run.inputEnded; });
      if (failed_) return Status::Fail(E_ABORT, "The run was given up.");
      if (i >= run.frames.size()) return {};
      frame = run.frames[i];
      // Under the lock: the next run may be taking its warm-up copies of these pictures.
      frame->pts = c.in.sent;
      if (run.video.size() <= i) run.video.resize(i + 1);
    }
    if (settings_.failAtPicture > 0 && run.firstOverall + static_cast<std::int64_t>(i) + 1 == settings_.failAtPicture)
      return FaultMadeOnPurpose(settings_.failAtPicture);
    if (Status s = c.Send(frame, true); !s.ok()) return s;
    c.given = i + 1;
    if (Status s = c.Take(); !s.ok()) return s;
  }
}

Status GopRuns::Flush(Coding& c, bool keepOpen) {
  Instance& in = c.in;
  if (c.given == 0) return {};
  // The encoder holds the run's last B-pictures back until it is given more. Where the run
  // ends a GOP, black pictures push them out (the first opens a GOP of its own, so they
  // are coded at the start of the instance's next run and thrown away there); otherwise the
  // instance ends here.
  const bool wholeGops = settings_.gopLength > 0 && c.given % static_cast<std::size_t>(settings_.gopLength) == 0;
  if (keepOpen && wholeGops) {
    if (!in.black) in.black = BlackPicture(c.run.frames[c.given - 1]);
    for (int k = 0; k < settings_.heldPictures && c.out < c.given; ++k) {
      AVFrame* pad = in.black ? av_frame_clone(in.black) : nullptr;
      if (!pad) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
      pad->pict_type = k == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
      Status s = c.Send(pad);
      av_frame_free(&pad);
      if (s.ok()) s = c.Take();
      if (!s.ok()) return s;
    }
  }
  if (c.out < c.given) {
    if (int err = avcodec_send_frame(in.coder, nullptr); err < 0 && err != AVERROR_EOF)
      return Status::Fail(E_FAIL, "The video encoder failed: " + AvErrorText(err));
    if (Status s = c.Take(); !s.ok()) return s;
    in.Close();
  } else if (!keepOpen) {
    in.Close();
  }
  return {};
}

namespace {
std::vector<std::int64_t> CodedBits(const std::vector<PacketList>& video) {
  std::vector<std::int64_t> bits;
  for (const PacketList& list : video)
    for (const AVPacket* p : list) bits.push_back(8LL * p->size);
  return bits;
}
}  // namespace

bool GopRuns::Failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

GopRuns::Run* GopRuns::NextCoded() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] {
    return (closing_ && runs_.empty()) || (!runs_.empty() && runs_.front()->stage == RunStage::kCoded);
  });
  if (runs_.empty()) return nullptr;
  runs_.front()->stage = RunStage::kJoining;
  return runs_.front().get();
}

bool GopRuns::FitsSeam(Run& run, Status* s) {
  const DecoderBuffer& buffer = sink_.buffer();
  // A constant-rate stream that left the buffer fuller than the run's rate control took it
  // to be is brought down to that with stuffing, so that the rate control's view and the
  // stream's stay one: the buffer would otherwise creep up run by run and the surplus go to
  // stuffing all the same, where the pictures could have used it. The run's first picture
  // comes out with a later one given: the encoder holds pictures back.
  AVPacket* first = nullptr;
  for (const PacketList& list : run.video)
    if (!list.empty()) {
      first = list.front();
      break;
    }
  std::int64_t stuffing = 0;
  if (settings_.buffer.constantRate && run.warmEnd >= 0 && buffer.Fullness() > run.warmEnd && first) {
    const double most =
        buffer.Fullness() - static_cast<double>(buffer.Parameters().MinArrival(buffer.PicturesTaken()));
    stuffing = static_cast<std::int64_t>(std::floor(std::min(buffer.Fullness() - run.warmEnd, most) / 8.0));
    if (stuffing > 0 && !coded::PrependStuffing(first, stuffing)) {
      *s = Status::Fail(E_OUTOFMEMORY, "Out of memory.");
      return false;
    }
  }
  DecoderBuffer from(buffer);
  from.TakeStuffing(std::max<std::int64_t>(0, stuffing));
  return from.FirstShortfall(CodedBits(run.video), kSeamMarginBits) < 0;
}

Status GopRuns::Recode(Run& run) {
  const DecoderBuffer& buffer = sink_.buffer();
  // Without the warm-up: the rate control then starts from the given fullness itself.
  for (AVFrame*& f : run.warmUp) av_frame_free(&f);
  run.warmUp.clear();
  // First from the true fullness, as one encoder coding on would; where even that does not
  // fit (the rate control's own view of the buffer is not the stream's), from a lower one,
  // which makes the rate control spend less on the first pictures.
  double start = buffer.Fullness();
  int shortAt = -1;
  for (int attempt = 0; attempt < kRecodeAttempts; ++attempt, start /= 2) {
    for (PacketList& p : run.video) FreePackets(&p);
    run.start = std::max(1.0, start);
    Instance alone;
    if (Status s = CodeRun(alone, run, CodingPass::kAgainAlone); !s.ok()) return s;
    shortAt = DecoderBuffer(buffer).FirstShortfall(CodedBits(run.video), kSeamMarginBits);
    if (shortAt < 0) return {};
  }
  // Never written: a stream the players' buffer runs dry in would stall or break up there.
  return Status::Fail(E_FAIL, "The pictures from picture " + std::to_string(run.firstOverall + 1) +
                                  " on could not be coded small enough for the players' decoder buffer "
                                  "(it would run empty at picture " +
                                  std::to_string(run.firstOverall + shortAt + 1) + ").");
}

void GopRuns::WriteRun(Run& run, bool write) {
  // The encoder counted the pictures it coded before the run in its time codes.
  const std::int64_t shift = run.first - run.codedFrom;
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    bool written = false;
    if (write) {
      PacketList& video = i < run.video.size() ? run.video[i] : run.video.emplace_back();
      for (AVPacket* p : video) coded::ShiftGopTimeCodes(p, shift, settings_.roundedRate);
      const Status s = sink_.write(&video, &run.sound[i], run.first + static_cast<std::int64_t>(i));
      written = s.ok();
      if (!written) {
        sink_.fail(s);
        GiveUp();
        write = false;
      }
    }
    sink_.done(written);
  }
}

void GopRuns::Join() {
  while (Run* run = NextCoded()) {
    // The run is kJoining: this thread's alone until it is let go.
    const bool failed = Failed();
    Status s = run->status;
    if (!failed && s.ok() && run->index > 0 && !FitsSeam(*run, &s) && s.ok()) s = Recode(*run);
    if (!failed && !s.ok()) {
      sink_.fail(s);
      GiveUp();
    }
    WriteRun(*run, !failed && s.ok());
    {
      std::lock_guard lock(mu_);
      runs_.pop_front();
    }
    changed_.notify_all();
  }
}

}  // namespace outside
