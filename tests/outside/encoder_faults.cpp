#include "encoder_faults.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<std::int64_t> g_failing{0};
}  // namespace

// Asked by the test variant's encoder servers when a run starts.
extern "C" __attribute__((visibility("default"))) std::int64_t QuillTestEncoderFailsAtPicture() {
  return g_failing.load();
}

namespace outsidetest {

EncoderFault::EncoderFault(std::int64_t picture) {
  if (const char* before = std::getenv("QUILLMERE_REGISTRY")) registry_ = before;
  setenv("QUILLMERE_REGISTRY", QUILL_FAULTS_REGISTRY, 1);
  g_failing = picture;
}

EncoderFault::~EncoderFault() {
  g_failing = 0;
  if (registry_) setenv("QUILLMERE_REGISTRY", registry_->c_str(), 1);
  else unsetenv("QUILLMERE_REGISTRY");
}

}  // namespace outsidetest
