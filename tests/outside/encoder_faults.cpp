#include "encoder_faults.h"

#include <atomic>

namespace {
std::atomic<std::int64_t> g_failing{0};
}  // namespace

// Asked by the encoder servers when a run starts.
extern "C" __attribute__((visibility("default"))) std::int64_t QuillTestEncoderFailsAtPicture() {
  return g_failing.load();
}

namespace outsidetest {

EncoderFault::EncoderFault(std::int64_t picture) { g_failing = picture; }
EncoderFault::~EncoderFault() { g_failing = 0; }

}  // namespace outsidetest
