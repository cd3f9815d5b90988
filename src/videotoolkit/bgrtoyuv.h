// Conversion of 24-bit B, G, R pictures into full-range 4:4:4 Y'CbCr planes with the BT.601
// weights, as Motion JPEG stores them: what the AVI export hands its default compressor. It does
// the work of libswscale's general path some ten times faster; the values are the rounded exact
// ones, within 1 of libswscale's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace BgrToYuv {

// Converts width x height pixels. The first source row is at bgr, the next at bgr + bgrStride
// (negative for bottom-up pictures); planes/strides: Y, Cb, Cr.
void ConvertToFullRange444(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height,
                           uint8_t* const planes[3], const int strides[3]);

// The same, one pixel at a time: the reference the vector path is tested against.
void ConvertToFullRange444Plain(const uint8_t* bgr, ptrdiff_t bgrStride, int width, int height,
                                uint8_t* const planes[3], const int strides[3]);

} // namespace BgrToYuv
