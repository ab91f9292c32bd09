// The program stream's end code in its last pack.
#include "stream_end.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outside {

namespace {

constexpr std::uint8_t kEndCode[4] = {0x00, 0x00, 0x01, 0xB9};
constexpr std::uint8_t kPadding = 0xBE;

bool StartCode(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
bool Mpeg1Pack(const std::uint8_t* p) { return (p[4] >> 4) == 2; }

// The pack header's length, system header excluded; 0 where `p` starts no pack.
std::size_t PackHeaderBytes(const std::uint8_t* p, std::size_t size) {
  if (size < 14 || !StartCode(p) || p[3] != 0xBA) return 0;
  if (Mpeg1Pack(p)) return 12;
  if ((p[4] >> 6) == 1) return 14 + (p[13] & 7u);
  return 0;
}

// The system clock reference in 27 MHz units (MPEG-1's 90 kHz clock times 300).
std::int64_t Clock(const std::uint8_t* p) {
  const std::uint8_t* h = p + 4;
  if (Mpeg1Pack(p))
    return 300 * ((std::int64_t{(h[0] >> 1) & 7} << 30) | (std::int64_t{h[1]} << 22) |
                  (std::int64_t{h[2] >> 1} << 15) | (std::int64_t{h[3]} << 7) | (h[4] >> 1));
  const std::int64_t base = (std::int64_t{(h[0] >> 3) & 7} << 30) | (std::int64_t{h[0] & 3} << 28) |
                            (std::int64_t{h[1]} << 20) | (std::int64_t{h[2] >> 3} << 15) |
                            (std::int64_t{h[2] & 3} << 13) | (std::int64_t{h[3]} << 5) | (h[4] >> 3);
  return 300 * base + (((h[4] & 3) << 7) | (h[5] >> 1));
}

void SetClock(std::uint8_t* p, std::int64_t clock27) {
  std::uint8_t* h = p + 4;
  const std::int64_t base = (clock27 / 300) & ((std::int64_t{1} << 33) - 1);
  if (Mpeg1Pack(p)) {
    h[0] = static_cast<std::uint8_t>(0x21 | ((base >> 29) & 0x0E));
    h[1] = static_cast<std::uint8_t>(base >> 22);
    h[2] = static_cast<std::uint8_t>(((base >> 14) & 0xFE) | 1);
    h[3] = static_cast<std::uint8_t>(base >> 7);
    h[4] = static_cast<std::uint8_t>(((base << 1) & 0xFE) | 1);
    return;
  }
  const auto ext = static_cast<int>(clock27 % 300);
  h[0] = static_cast<std::uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3));
  h[1] = static_cast<std::uint8_t>(base >> 20);
  h[2] = static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3));
  h[3] = static_cast<std::uint8_t>(base >> 5);
  h[4] = static_cast<std::uint8_t>(((base << 3) & 0xF8) | 4 | ((ext >> 7) & 3));
  h[5] = static_cast<std::uint8_t>(((ext << 1) & 0xFE) | 1);
}

// The multiplex rate of the pack header, in bytes a second.
std::int64_t MuxBytesPerSecond(const std::uint8_t* p) {
  const std::uint8_t* h = p + 4;
  const std::int64_t units = Mpeg1Pack(p) ? ((h[5] & 0x7F) << 15) | (h[6] << 7) | (h[7] >> 1)
                                          : (h[6] << 14) | (h[7] << 6) | (h[8] >> 2);
  return 50 * units;
}

}  // namespace

bool PutProgramEnd(std::uint8_t* pack, std::size_t size, const std::uint8_t* previous,
                   std::vector<std::uint8_t>* extra) {
  extra->clear();
  const std::size_t header = PackHeaderBytes(pack, size);
  if (header == 0 || size < header + 4) return false;
  if (std::memcmp(pack + size - 4, kEndCode, 4) == 0) return true;  // already ended
  // The packets (a system header included) up to the first byte that starts none.
  std::size_t at = header, last = 0;
  while (at + 6 <= size && StartCode(pack + at) && pack[at + 3] >= 0xBB) {
    last = at;
    at += 6 + ((std::size_t{pack[at + 4]} << 8) | pack[at + 5]);
  }
  if (at > size) return false;
  // A VCD's sound sectors end in zero bytes.
  if (size - at >= 4 && std::all_of(pack + at, pack + size, [](std::uint8_t b) { return b == 0; })) {
    std::memcpy(pack + size - 4, kEndCode, 4);
    return true;
  }
  if (at != size || last == 0) return false;
  const std::size_t padding = (std::size_t{pack[last + 4]} << 8) | pack[last + 5];
  if (pack[last + 3] == kPadding && padding >= 4) {
    pack[last + 4] = static_cast<std::uint8_t>((padding - 4) >> 8);
    pack[last + 5] = static_cast<std::uint8_t>(padding - 4);
    std::memcpy(pack + size - 4, kEndCode, 4);
    return true;
  }
  // The pack ends in data: a pack of padding follows it, one pack's time later.
  std::int64_t step = 0;
  if (previous && PackHeaderBytes(previous, size) != 0) step = Clock(pack) - Clock(previous);
  if (step <= 0) {
    const std::int64_t rate = MuxBytesPerSecond(pack);
    if (rate <= 0) return false;
    step = static_cast<std::int64_t>(size) * 27000000 / rate;
  }
  if (size < header + 6 + 4) return false;
  extra->assign(pack, pack + header);
  SetClock(extra->data(), Clock(pack) + step);
  const std::size_t length = size - header - 6 - 4;
  extra->insert(extra->end(), {0x00, 0x00, 0x01, kPadding, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)});
  extra->insert(extra->end(), length, 0xFF);
  extra->insert(extra->end(), kEndCode, kEndCode + 4);
  return true;
}

Status EndProgramStream(const std::string& path, int packBytes) {
  struct stat st {};
  if (packBytes <= 0 || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto pack = static_cast<off_t>(packBytes);
  if (st.st_size < pack || st.st_size % pack != 0) return {};
  auto failed = [&](int err) {
    return Status::Fail(HresultFromAvError(-err), "Can not finish the output file \"" + path + "\": " +
                                                      std::strerror(err));
  };
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // A short read or write without an error of its own is the disk's end.
  auto whole = [](ssize_t done, std::size_t wanted) {
    if (done == static_cast<ssize_t>(wanted)) return 0;
    return done < 0 ? errno : ENOSPC;
  };
  const bool two = st.st_size >= 2 * pack;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(two ? 2 * pack : pack)), extra;
  int err = whole(pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size())), tail.size());
  std::uint8_t* last = tail.data() + (two ? packBytes : 0);
  const std::vector<std::uint8_t> before(last, last + packBytes);
  if (err == 0 && PutProgramEnd(last, static_cast<std::size_t>(packBytes), two ? tail.data() : nullptr, &extra)) {
    if (!std::equal(before.begin(), before.end(), last))
      err = whole(pwrite(fd, last, before.size(), st.st_size - pack), before.size());
    if (err == 0 && !extra.empty()) {
      err = whole(pwrite(fd, extra.data(), extra.size(), st.st_size), extra.size());
      // No pack cut short at the end: the file stays as it was, only without its end code.
      if (err != 0) static_cast<void>(ftruncate(fd, st.st_size) == 0);
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  return err == 0 ? Status{} : failed(err);
}

}  // namespace outside
