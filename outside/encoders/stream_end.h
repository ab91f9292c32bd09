// The end of an MPEG program stream of fixed-size packs (a VCD's or an SVCD's file): its
// end code (ISO_11172_end_code, MPEG_program_end_code: 00 00 01 B9) in the last four bytes
// of its last pack, where disc authoring tools look for it. The multiplexer leaves it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding_session.h"

namespace outside {

// Puts the end code into the last pack (`pack`, `size` bytes), in the zero bytes that may
// end it or in place of the last four bytes of its padding packet. Where neither is there
// (the pack ends in data), it leaves the pack as it is and makes `*extra` a pack of padding
// that ends with the code, to go after it: its clock one pack's step after the last pack's
// (`previous`, the pack before it, gives the step; null for the multiplex rate's). Where
// `pack` is one of the all-zero sectors a VCD multiplex writes to keep its sector rate, it
// becomes that pack of padding itself: `previous` is then the multiplexer's last pack, with
// `zeroSectorsBetween` more zero sectors between them, and the clock goes on from it at the
// multiplex rate. False where the pack is none of these (the stream is not one this writes).
bool PutProgramEnd(std::uint8_t* pack, std::size_t size, const std::uint8_t* previous,
                   std::vector<std::uint8_t>* extra, int zeroSectorsBetween = 0);

// The same on a closed file of packs of `packBytes`; a failure where the file has no end
// that the code can go into (its size is no whole number of packs, its last sectors are no
// packs) or it can not be written. A file that is not a regular file (a device) is left as
// it is.
Status EndProgramStream(const std::string& path, int packBytes);

}  // namespace outside
