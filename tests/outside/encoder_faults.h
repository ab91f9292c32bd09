// Makes an encoder instance fail on purpose, through the fault seam of the outside servers'
// test variant (libQuillOutsideFaults.so, registered with ZENTRA in a registry of its own):
// a program that links quill_encoder_faults (and exports its symbols) defines the function
// the variant asks, and a test says here which picture of the next run fails. The shipped
// library has no seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace outsidetest {

// While it lives, the servers are created from the test variant's registry, and the encoder
// instance given picture `picture` (from 1) of each run started fails there; 0 for none.
// The registry in use before comes back when it ends.
class EncoderFault {
 public:
  explicit EncoderFault(std::int64_t picture);
  ~EncoderFault();
  EncoderFault(const EncoderFault&) = delete;
  EncoderFault& operator=(const EncoderFault&) = delete;

 private:
  std::optional<std::string> registry_;  // QUILLMERE_REGISTRY before, where it was set
};

}  // namespace outsidetest
