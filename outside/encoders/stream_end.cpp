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
// How far back from the file's end its last pack is looked for, past the zero sectors.
constexpr off_t kTailSectors = 16;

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

// A pack of `size` bytes with the header of `like` at the clock `clock27`, holding padding
// that ends with the end code.
std::vector<std::uint8_t> EndPack(const std::uint8_t* like, std::size_t header, std::int64_t clock27,
                                  std::size_t size) {
  std::vector<std::uint8_t> pack(like, like + header);
  SetClock(pack.data(), clock27);
  const std::size_t length = size - header - 6 - 4;
  pack.insert(pack.end(), {0x00, 0x00, 0x01, kPadding, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
  pack.insert(pack.end(), length, 0xFF);
  pack.insert(pack.end(), kEndCode, kEndCode + 4);
  return pack;
}

bool AllZero(const std::uint8_t* p, std::size_t size) {
  return std::all_of(p, p + size, [](std::uint8_t b) { return b == 0; });
}

// The time one pack takes at the multiplex rate of `pack`'s header (27 MHz units, in whole
// 90 kHz ticks as the multiplexer steps its clock), 0 where it gives none.
std::int64_t PackStep(const std::uint8_t* pack, std::size_t size) {
  const std::int64_t rate = MuxBytesPerSecond(pack);
  return rate > 0 ? 300 * (static_cast<std::int64_t>(size) * 90000 / rate) : 0;
}

}  // namespace

bool PutProgramEnd(std::uint8_t* pack, std::size_t size, const std::uint8_t* previous,
                   std::vector<std::uint8_t>* extra, int zeroSectorsBetween) {
  extra->clear();
  if (AllZero(pack, size)) {
    // One of a VCD multiplex's zero sectors: it becomes the padding pack that carries the
    // code, clocked where the multiplexer's clock stands after the sectors since its last pack.
    const std::size_t header = previous ? PackHeaderBytes(previous, size) : 0;
    if (header == 0 || size < header + 6 + 4 || zeroSectorsBetween < 0) return false;
    const std::int64_t step = PackStep(previous, size);
    if (step <= 0) return false;
    const std::int64_t clock = Clock(previous) + (zeroSectorsBetween + 1) * step;
    const std::vector<std::uint8_t> end = EndPack(previous, header, clock, size);
    std::copy(end.begin(), end.end(), pack);
    return true;
  }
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
  if (size - at >= 4 && AllZero(pack + at, size - at)) {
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
  if (step <= 0) step = PackStep(pack, size);
  if (step <= 0 || size < header + 6 + 4) return false;
  *extra = EndPack(pack, header, Clock(pack) + step, size);
  return true;
}

Status EndProgramStream(const std::string& path, int packBytes) {
  if (packBytes <= 0) return {};
  auto failed = [&](int err) {
    return Status::Fail(HresultFromAvError(-err), "Can not finish the output file \"" + path + "\": " +
                                                      std::strerror(err));
  };
  auto unended = [&](const char* why) {
    return Status::Fail(E_FAIL, "Can not end the output file \"" + path + "\" as an MPEG program stream: " + why);
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return {};  // a device such as /dev/null keeps what it was given
  const auto pack = static_cast<off_t>(packBytes);
  if (st.st_size < pack || st.st_size % pack != 0) return unended("its size is no whole number of packs.");
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // A short read or write without an error of its own is the disk's end.
  auto whole = [](ssize_t done, std::size_t wanted) {
    if (done == static_cast<ssize_t>(wanted)) return 0;
    return done < 0 ? errno : ENOSPC;
  };
  // The last sectors, back to the pack before the last pack (the multiplexer's zero sectors
  // may follow its last pack).
  const off_t sectors = std::min<off_t>(st.st_size / pack, kTailSectors);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(sectors * pack)), extra;
  int err = whole(pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size())), tail.size());
  auto sector = [&](off_t k) { return tail.data() + k * pack; };
  off_t lastPack = sectors - 1;
  while (err == 0 && lastPack >= 0 && AllZero(sector(lastPack), static_cast<std::size_t>(pack))) --lastPack;
  std::uint8_t* last = sector(sectors - 1);
  const std::vector<std::uint8_t> before(last, last + packBytes);
  bool ended = false;
  if (err == 0 && lastPack >= 0) {
    const bool zeroLast = lastPack < sectors - 1;
    const std::uint8_t* previous = zeroLast ? sector(lastPack) : lastPack > 0 ? sector(lastPack - 1) : nullptr;
    const int between = zeroLast ? static_cast<int>(sectors - 2 - lastPack) : 0;
    ended = PutProgramEnd(last, static_cast<std::size_t>(packBytes), previous, &extra, between);
  }
  if (err == 0 && ended) {
    if (!std::equal(before.begin(), before.end(), last))
      err = whole(pwrite(fd, last, before.size(), st.st_size - pack), before.size());
    if (err == 0 && !extra.empty()) {
      err = whole(pwrite(fd, extra.data(), extra.size(), st.st_size), extra.size());
      // No pack cut short at the end: the file stays as it was, only without its end code.
      if (err != 0) static_cast<void>(ftruncate(fd, st.st_size) == 0);
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return failed(err);
  if (lastPack < 0) return unended("its last sectors hold no pack.");
  if (!ended) return unended("its last pack is not a whole MPEG pack.");
  return {};
}

}  // namespace outside
