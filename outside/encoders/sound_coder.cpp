// The run's sound: resampler, queue of resampled sound and each part's encoder.
#include "sound_coder.h"

#include <algorithm>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace outside {

namespace {

// Output samples that the second resampler of ResampledTail starts before the first it
// gives: its filter, which starts on the sound mirrored at its start, has long settled there.
constexpr std::int64_t kTailLeadIn = 64;

}  // namespace

Status SoundCoder::NewResampler(SwrContext** swr) const {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(swr, &stereo, static_cast<AVSampleFormat>(sampleFormat_), cfg_.audioSampleRate, &stereo,
                          AV_SAMPLE_FMT_S16, cfg_.inputSampleRate, 0, nullptr) < 0 ||
      swr_init(*swr) < 0) {
    swr_free(swr);
    return Status::Fail(E_FAIL, "The sound resampler could not be set up.");
  }
  return {};
}

Status SoundCoder::Start(const SessionConfig& config) {
  Free();
  cfg_ = config;
  const AVCodec* acodec = avcodec_find_encoder_by_name(cfg_.audioEncoder.c_str());
  if (!acodec)
    return Status::Fail(REGDB_E_CLASSNOTREG,
                        "The sound encoder \"" + cfg_.audioEncoder + "\" is not available on this system.");
  sampleFormat_ = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (Status s = NewResampler(&swr_); !s.ok()) {
    Free();
    return s;
  }
  pictures_ = queued_ = partStart_ = lead_ = inputStart_ = codedInPart_ = skip_ = givenEnd_ = 0;
  const std::int64_t common = std::gcd(cfg_.inputSampleRate, cfg_.audioSampleRate);
  inStep_ = cfg_.inputSampleRate / common;
  outStep_ = cfg_.audioSampleRate / common;
  given_.clear();
  fifo_ = av_audio_fifo_alloc(static_cast<AVSampleFormat>(sampleFormat_), 2, cfg_.audioSampleRate);
  if (!fifo_) {
    Free();
    return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  }
  return {};
}

Status SoundCoder::OpenPart(bool globalHeader) {
  ClosePart();
  const AVCodec* acodec = avcodec_find_encoder_by_name(cfg_.audioEncoder.c_str());
  audio_ = acodec ? avcodec_alloc_context3(acodec) : nullptr;
  if (!audio_) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  audio_->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  audio_->sample_rate = cfg_.audioSampleRate;
  av_channel_layout_default(&audio_->ch_layout, 2);
  audio_->bit_rate = cfg_.audioBitRate;
  audio_->time_base = {1, cfg_.audioSampleRate};
  if (cfg_.audioCompressionLevel >= 0) audio_->compression_level = cfg_.audioCompressionLevel;
  if (globalHeader) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int err = avcodec_open2(audio_, acodec, nullptr); err < 0)
    return Status::Fail(E_FAIL, "The sound encoder \"" + cfg_.audioEncoder + "\" refused " +
                                    std::to_string(cfg_.audioSampleRate) + " Hz at " +
                                    std::to_string(cfg_.audioBitRate / 1000) + " kbit/s: " + AvErrorText(err));
  if (audio_->frame_size <= 0) audio_->frame_size = 1152;
  frame_ = av_frame_alloc();
  if (!frame_) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  frame_->format = audio_->sample_fmt;
  frame_->nb_samples = audio_->frame_size;
  frame_->sample_rate = audio_->sample_rate;
  av_channel_layout_copy(&frame_->ch_layout, &audio_->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  // A player of such a container plays the encoder's delay as silence before the part's
  // first sound; the sound it stands for is left out, so that none plays late. Where the
  // time stamps place the sound, the delay lies before the part's start instead.
  lead_ = cfg_.soundFromZero ? std::max(0, audio_->initial_padding) : 0;
  inputStart_ = partStart_ + lead_;
  DropUntil(inputStart_);
  codedInPart_ = 0;
  return {};
}

void SoundCoder::ClosePart() {
  avcodec_free_context(&audio_);
  av_frame_free(&frame_);
}

void SoundCoder::Free() {
  ClosePart();
  swr_free(&swr_);
  if (fifo_) {
    av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
  }
  if (!resampled_.empty()) av_freep(&resampled_[0]);
  resampled_.clear();
  resampledCapacity_ = 0;
  given_.clear();
  given_.shrink_to_fit();
}

std::int64_t SoundCoder::PictureStart(std::int64_t pictures) const {
  return av_rescale(pictures, std::int64_t{cfg_.audioSampleRate} * cfg_.frameRate.den, cfg_.frameRate.num);
}

Status SoundCoder::Encode(const std::int16_t* sound, std::size_t soundBytes, PacketList* packets) {
  if (soundBytes > 0)
    if (Status s = Resample(sound, static_cast<int>(soundBytes / 4)); !s.ok()) return s;
  ++pictures_;
  return CodeWholeFrames(PictureStart(pictures_), packets);
}

Status SoundCoder::EndPart(bool last, PacketList* packets) {
  const std::int64_t end = PictureStart(pictures_);
  Status s = last ? Resample(nullptr, 0) : ResampledTail(end);
  const int frame = audio_->frame_size;
  // An encoder that gives nothing back when flushed (MPEG layer II) still holds its last
  // `initial_padding` samples in its filter: it is given that much more, silence where the
  // sound has not come or belongs to the next part, for its sound to reach the last
  // picture's end. One that delays its frames gives them all back when flushed.
  const bool flushes = audio_->codec && (audio_->codec->capabilities & AV_CODEC_CAP_DELAY);
  const std::int64_t through = end - inputStart_ + (flushes ? 0 : std::max(0, audio_->initial_padding));
  while (s.ok() && (codedInPart_ < through || (last && av_audio_fifo_size(fifo_) > 0))) {
    const std::int64_t queued = av_audio_fifo_size(fifo_);
    const std::int64_t mine = last ? queued : std::clamp<std::int64_t>(end - queued_, 0, queued);
    s = CodeFrame(static_cast<int>(std::min<std::int64_t>(mine, frame)), packets);
  }
  if (s.ok()) s = Send(nullptr, packets);
  if (!last) {
    // The next part starts with the sound of its first picture; what has not come by now
    // is left out when it does.
    DropUntil(end);
    partStart_ = end;
  }
  return s;
}

void SoundCoder::DropUntil(std::int64_t sample) {
  if (queued_ >= sample) return;
  skip_ += sample - queued_;
  queued_ = sample;
  const int now = static_cast<int>(std::min<std::int64_t>(skip_, av_audio_fifo_size(fifo_)));
  if (now > 0) {
    av_audio_fifo_drain(fifo_, now);
    skip_ -= now;
  }
}

Status SoundCoder::ResampledTail(std::int64_t end) {
  if (cfg_.inputSampleRate == cfg_.audioSampleRate) return {};  // nothing held back
  const std::int64_t from = queued_ + av_audio_fifo_size(fifo_);
  // The second resampler starts a little before `from`, on the input sample that output
  // sample step * outStep_ falls on.
  const std::int64_t step = std::max<std::int64_t>(0, (from - kTailLeadIn) / outStep_);
  const std::int64_t first = step * inStep_;
  const std::int64_t keptFrom = givenEnd_ - static_cast<std::int64_t>(given_.size() / 2);
  if (from >= end || first < keptFrom || first >= givenEnd_) return {};
  SwrContext* tail = nullptr;
  if (Status s = NewResampler(&tail); !s.ok()) return s;
  const int in = static_cast<int>(givenEnd_ - first);
  const int capacity = swr_get_out_samples(tail, in) + 2 * kTailLeadIn;
  std::uint8_t* out[2] = {};
  if (av_samples_alloc(out, nullptr, 2, capacity, static_cast<AVSampleFormat>(sampleFormat_), 0) < 0) {
    swr_free(&tail);
    return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  }
  const auto format = static_cast<AVSampleFormat>(sampleFormat_);
  const bool planar = av_sample_fmt_is_planar(format);
  const int stride = av_get_bytes_per_sample(format) * (planar ? 1 : 2);
  const std::uint8_t* input = reinterpret_cast<const std::uint8_t*>(given_.data() + 2 * (first - keptFrom));
  int got = swr_convert(tail, out, capacity, &input, in);
  if (got >= 0) {
    std::uint8_t* rest[2] = {out[0] + static_cast<std::ptrdiff_t>(got) * stride,
                             planar ? out[1] + static_cast<std::ptrdiff_t>(got) * stride : nullptr};
    const int flushed = swr_convert(tail, rest, capacity - got, nullptr, 0);
    got = flushed < 0 ? flushed : got + flushed;
  }
  swr_free(&tail);
  Status s = got < 0 ? Status::Fail(E_FAIL, "The sound could not be resampled.") : Status{};
  // Output sample j of the second resampler is the run's sample step * outStep_ + j.
  const std::int64_t skipped = from - step * outStep_;
  const std::int64_t count = std::min(end, step * outStep_ + got) - from;
  if (s.ok() && count > 0) {
    void* at[2] = {out[0] + skipped * stride, planar ? out[1] + skipped * stride : nullptr};
    if (av_audio_fifo_write(fifo_, at, static_cast<int>(count)) < count)
      s = Status::Fail(E_OUTOFMEMORY, "Out of memory.");
    else
      skip_ += count;  // the resampler's own copies
  }
  av_freep(&out[0]);
  return s;
}

Status SoundCoder::Resample(const std::int16_t* sound, int inSamples) {
  const int outCapacity = swr_get_out_samples(swr_, inSamples) + 32;
  if (outCapacity > resampledCapacity_) {
    if (!resampled_.empty()) av_freep(&resampled_[0]);
    resampled_.assign(2, nullptr);
    if (av_samples_alloc(resampled_.data(), nullptr, 2, outCapacity, static_cast<AVSampleFormat>(sampleFormat_), 0) < 0) {
      resampled_.clear();
      resampledCapacity_ = 0;
      return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
    }
    resampledCapacity_ = outCapacity;
  }
  if (sound && cfg_.inputSampleRate != cfg_.audioSampleRate) {
    // Enough of the sound given for ResampledTail: a whole step before where the resampler's
    // output stands, and room for its filter's reach and the lead-in before that.
    const auto keep = 2 * static_cast<std::size_t>(inStep_ + av_rescale(4 * kTailLeadIn, inStep_, outStep_) + 64);
    given_.insert(given_.end(), sound, sound + 2 * static_cast<std::size_t>(inSamples));
    if (given_.size() > 2 * keep) given_.erase(given_.begin(), given_.end() - static_cast<std::ptrdiff_t>(keep));
    givenEnd_ += inSamples;
  }
  const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(sound);
  const int got = swr_convert(swr_, resampled_.data(), resampledCapacity_, sound ? &in : nullptr,
                              sound ? inSamples : 0);
  if (got < 0) return Status::Fail(E_FAIL, "The sound could not be resampled.");
  if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(resampled_.data()), got) < got)
    return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  // Only sound that is left out waits here while skip_ is set: sound that came too late for
  // an ended part, that ResampledTail gave already, or that a part's encoder delay covers.
  const int late = static_cast<int>(std::min<std::int64_t>(skip_, av_audio_fifo_size(fifo_)));
  if (late > 0) {
    av_audio_fifo_drain(fifo_, late);
    skip_ -= late;
  }
  return {};
}

Status SoundCoder::CodeWholeFrames(std::int64_t end, PacketList* packets) {
  const int frame = audio_->frame_size;
  while (av_audio_fifo_size(fifo_) >= frame && queued_ + frame <= end)
    if (Status s = CodeFrame(frame, packets); !s.ok()) return s;
  return {};
}

Status SoundCoder::CodeFrame(int real, PacketList* packets) {
  const int frame = audio_->frame_size;
  if (av_frame_make_writable(frame_) < 0) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  if (real > 0 && av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), real) < real)
    return Status::Fail(E_FAIL, "The sound queue lost samples.");
  if (real < frame) av_samples_set_silence(frame_->data, real, frame - real, 2, audio_->sample_fmt);
  queued_ += real;
  frame_->pts = codedInPart_;
  codedInPart_ += frame;
  return Send(frame_, packets);
}

Status SoundCoder::Send(AVFrame* frame, PacketList* packets) {
  const int sent = avcodec_send_frame(audio_, frame);
  if (sent < 0 && sent != AVERROR_EOF) return Status::Fail(E_FAIL, "The sound encoder failed: " + AvErrorText(sent));
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (!p) return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
    const int err = avcodec_receive_packet(audio_, p);
    if (err < 0) {
      av_packet_free(&p);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
      return Status::Fail(E_FAIL, "Encoding failed: " + AvErrorText(err));
    }
    // The encoder times its packets from the first sample it was given, which plays at the
    // part's sample lead_.
    if (lead_ > 0) {
      if (p->pts != AV_NOPTS_VALUE) p->pts += lead_;
      if (p->dts != AV_NOPTS_VALUE) p->dts += lead_;
    }
    packets->push_back(p);
  }
}

}  // namespace outside
