// CResultsExport: the two file formats in which the results of an analysed sequence are saved
// (CVideoFilter::SaveResultsToText and SaveResultsToBitmap write through it).
//
// Text: two lines, "Frequency from video sequence: %.2f Hz" and "Frequencies found in interval:
// %.2f - %.2f Hz", the first ended by the platform's line break and the second by none. Numbers
// always use a decimal point, whatever the locale.
//
// Bitmap: an uncompressed 24-bit Windows bitmap (14-byte file header, 40-byte information header,
// rows bottom-up, each padded with zeros to a multiple of four bytes).
#pragma once

#include "shared/cstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CResultsExport
{
public:
    static constexpr size_t kBitmapHeaderSize = 54;

    // The text file's contents. progressLow and progressHigh are the progress range, which carries
    // 1 Hz of margin at each end; the interval written is the range without it.
    static std::string FormatText(float sequenceFrequency, float progressLow, float progressHigh);
    // Creates or truncates the file and writes FormatText into it. False (logged) when opening,
    // writing or closing fails.
    static bool WriteText(const CString& fileName, float sequenceFrequency, float progressLow,
                          float progressHigh);

    // Bytes of one stored pixel row: 3 * width rounded up to a multiple of four.
    static size_t BitmapRowSize(uint32_t width);
    // The 54 header bytes of a width x height 24-bit bitmap.
    static std::vector<uint8_t> BitmapHeader(uint32_t width, uint32_t height);
    // Writes the header and the rows of pixels (width * height * 3 bytes, bottom row first, B G R)
    // to the file ("wb"). False (logged) when opening, writing or closing fails.
    static bool WriteBitmap(const CString& fileName, const uint8_t* pixels, uint32_t width,
                            uint32_t height);
};
