// FrameCopy: the pixel copies between the pipeline's 24-bit frames and the drawer's 32-bit cairo
// surface (CAIRO_FORMAT_RGB24: one little-endian word per pixel, blue in the lowest byte, the top
// byte unused). Bytes 0..2 of a pixel keep their order both ways.
//
// Each copy exists in a portable form and, on x86-64, in an SSSE3 form that the drawer picks at
// run time; both are exposed so that tests can check them against each other on any machine.
// Neither reads or writes a byte outside [src, src + size) and [dst, dst + size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace FrameCopy {

// True where the SSSE3 forms may run.
bool HasSsse3();

// count pixels: 3 bytes each at src, 4 bytes each at dst. The fourth byte is written as 0xFF.
void Copy24To32(const uint8_t* src, uint8_t* dst, size_t count);
// count pixels: 4 bytes each at src, 3 bytes each at dst; the fourth source byte is dropped.
void Copy32To24(const uint8_t* src, uint8_t* dst, size_t count);

void Copy24To32Portable(const uint8_t* src, uint8_t* dst, size_t count);
void Copy32To24Portable(const uint8_t* src, uint8_t* dst, size_t count);
// Only to be called when HasSsse3() is true.
void Copy24To32Ssse3(const uint8_t* src, uint8_t* dst, size_t count);
void Copy32To24Ssse3(const uint8_t* src, uint8_t* dst, size_t count);

} // namespace FrameCopy
