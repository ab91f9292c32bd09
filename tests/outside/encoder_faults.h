// Makes an encoder instance fail on purpose, through the encoder servers' test seam: a
// program that links quill_encoder_faults (and exports its symbols) defines the function
// the servers ask, and a test says here which picture of the next run fails.
#pragma once

#include <cstdint>

namespace outsidetest {

// While it lives, the encoder instance given picture `picture` (from 1) of each run started
// fails there; 0 for none.
class EncoderFault {
 public:
  explicit EncoderFault(std::int64_t picture);
  ~EncoderFault();
  EncoderFault(const EncoderFault&) = delete;
  EncoderFault& operator=(const EncoderFault&) = delete;
};

}  // namespace outsidetest
