// The run's sound: resampler, queue of resampled sound and each part's encoder.
#include "sound_coder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace outside {

Status SoundCoder::Start(const SessionConfig& config) {
  Free();
  cfg_ = config;
  const AVCodec* acodec = avcodec_find_encoder_by_name(cfg_.audioEncoder.c_str());
  if (!acodec)
    return Status::Fail(REGDB_E_CLASSNOTREG,
                        "The sound encoder \"" + cfg_.audioEncoder + "\" is not available on this system.");
  const AVSampleFormat sampleFormat = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&swr_, &stereo, sampleFormat, cfg_.audioSampleRate, &stereo, AV_SAMPLE_FMT_S16,
                          cfg_.inputSampleRate, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    Free();
    return Status::Fail(E_FAIL, "The sound resampler could not be set up.");
  }
  sampleFormat_ = sampleFormat;
  pictures_ = queued_ = partStart_ = codedInPart_ = skip_ = 0;
  fifo_ = av_audio_fifo_alloc(sampleFormat, 2, cfg_.audioSampleRate);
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
  Status s = last ? Resample(nullptr, 0) : Status{};
  const std::int64_t end = PictureStart(pictures_);
  const int frame = audio_->frame_size;
  // An encoder that gives nothing back when flushed (MPEG layer II) still holds its last
  // `initial_padding` samples in its filter: it is given that much more, silence where the
  // sound has not come or belongs to the next part, for its sound to reach the last
  // picture's end. One that delays its frames gives them all back when flushed.
  const bool flushes = audio_->codec && (audio_->codec->capabilities & AV_CODEC_CAP_DELAY);
  const std::int64_t through = end - partStart_ + (flushes ? 0 : std::max(0, audio_->initial_padding));
  while (s.ok() && (codedInPart_ < through || (last && av_audio_fifo_size(fifo_) > 0))) {
    const std::int64_t queued = av_audio_fifo_size(fifo_);
    const std::int64_t mine = last ? queued : std::clamp<std::int64_t>(end - queued_, 0, queued);
    s = CodeFrame(static_cast<int>(std::min<std::int64_t>(mine, frame)), packets);
  }
  if (s.ok()) s = Send(nullptr, packets);
  if (!last) {
    // The next part starts with the sound of its first picture; what has not come by now
    // is left out when it does.
    if (queued_ < end) skip_ += end - queued_;
    queued_ = std::max(queued_, end);
    partStart_ = end;
  }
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
  const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(sound);
  const int got = swr_convert(swr_, resampled_.data(), resampledCapacity_, sound ? &in : nullptr,
                              sound ? inSamples : 0);
  if (got < 0) return Status::Fail(E_FAIL, "The sound could not be resampled.");
  if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(resampled_.data()), got) < got)
    return Status::Fail(E_OUTOFMEMORY, "Out of memory.");
  // Only sound that came too late for an ended part waits here while skip_ is set.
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
    // Where the container times the sound from its first sample, the encoder's delay is
    // no gap before it.
    if (cfg_.soundFromZero) {
      if (p->pts != AV_NOPTS_VALUE) p->pts += audio_->initial_padding;
      if (p->dts != AV_NOPTS_VALUE) p->dts += audio_->initial_padding;
    }
    packets->push_back(p);
  }
}

}  // namespace outside
