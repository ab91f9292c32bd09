// The settings the conversion thread gives the MPEG encoder for a VCD or an SVCD, for the
// tests and benchmarks that drive IMpegEnc themselves.
#pragma once

#include <outside/encoders.h>

#include <string>

#include <com/strings.h>

namespace outsidetest {

// Sets output file, kind, size, rates and limits as the program does; Start is the caller's.
inline void SetDiscSettings(IMpegEnc* e, bool vcd, const std::string& path, int width, int height, double fps,
                            int sampleRate) {
  const Bstr p = Bstr::FromPath(path);
  e->SetOutputFile(p.get());
  e->SetParameter10(vcd ? 1 : 3);
  e->SetParameter12(vcd ? 1 : 3);
  e->SetWidth(width);
  e->SetHeight(height);
  e->SetFrameRate(fps);
  e->SetSampleRate(sampleRate);
  e->SetParameter26(20);
  e->SetParameter22(0);
  e->SetParameter44(1);
  if (!vcd) e->SetParameter32(2376);
  e->SetParameter34(2600);
  e->SetParameter42(vcd ? 1.4 : 5.6);
}

}  // namespace outsidetest
