// The pack header of an MPEG program stream, as the tests build streams of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace quill_test {

// Appends a pack header: MPEG-1's (12 bytes) or MPEG-2's (14, no stuffing), with its clock
// reference in 90 kHz ticks and its multiplex rate in units of 50 bytes a second.
inline void AppendPackHeader(std::vector<std::uint8_t>* out, bool mpeg2, std::int64_t scr, std::int64_t muxUnits) {
  std::vector<std::uint8_t>& p = *out;
  for (std::uint8_t b : {0x00, 0x00, 0x01, 0xBA}) p.push_back(b);
  if (!mpeg2) {
    p.push_back(static_cast<std::uint8_t>(0x21 | ((scr >> 29) & 0x0E)));
    p.push_back(static_cast<std::uint8_t>(scr >> 22));
    p.push_back(static_cast<std::uint8_t>(((scr >> 14) & 0xFE) | 1));
    p.push_back(static_cast<std::uint8_t>(scr >> 7));
    p.push_back(static_cast<std::uint8_t>(((scr << 1) & 0xFE) | 1));
    p.push_back(static_cast<std::uint8_t>(0x80 | (muxUnits >> 15)));
    p.push_back(static_cast<std::uint8_t>(muxUnits >> 7));
    p.push_back(static_cast<std::uint8_t>((muxUnits << 1) | 1));
    return;
  }
  p.push_back(static_cast<std::uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)));
  p.push_back(static_cast<std::uint8_t>(scr >> 20));
  p.push_back(static_cast<std::uint8_t>(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)));
  p.push_back(static_cast<std::uint8_t>(scr >> 5));
  p.push_back(static_cast<std::uint8_t>(((scr << 3) & 0xF8) | 4));
  p.push_back(1);
  p.push_back(static_cast<std::uint8_t>(muxUnits >> 14));
  p.push_back(static_cast<std::uint8_t>(muxUnits >> 6));
  p.push_back(static_cast<std::uint8_t>((muxUnits << 2) | 3));
  p.push_back(0xF8);
}

}  // namespace quill_test
