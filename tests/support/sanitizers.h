// Whether this test program is built with AddressSanitizer or ThreadSanitizer, under which the
// longest cases take several times as long: those cases shrink or step aside there.
#pragma once

namespace quill_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace quill_test
