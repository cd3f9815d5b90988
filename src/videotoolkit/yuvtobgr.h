// CYuvToBgr: converts 8-bit planar Y'CbCr with chroma halved across (4:2:2) or across and down
// (4:2:0) into 24-bit B, G, R pixels, at full size.
//
// It computes exactly what libswscale's unscaled converter for these layouts computes: the same
// 16-bit fixed-point steps (inputs times 8, the offsets removed, each term the high half of a
// signed 16 x 16 product, saturating sums, clamped to a byte), from the same coefficients. Where
// libswscale does this 8 pixels at a time, this does 16 with SSSE3 and then the tail one by one,
// which makes it faster and lets it write rows of any width without padding. Callers check that
// the installed libswscale agrees (Matches) before relying on the equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CYuvToBgr
{
public:
    // inverseTable: libswscale's four coefficients of a colour space (sws_getCoefficients);
    // fullRange: the source uses 0..255 rather than 16..235 / 16..240. The output is full range.
    CYuvToBgr(const int inverseTable[4], bool fullRange);

    // Converts width x height pixels. planes/strides: Y, Cb, Cr; chromaRowsHalved for 4:2:0. The
    // first output row goes to out; the next at out + outStride (negative for bottom-up pictures).
    void Convert(const uint8_t* const planes[3], const int strides[3], int width, int height,
                 bool chromaRowsHalved, uint8_t* out, ptrdiff_t outStride) const;
    // The same for the listed rows of the picture only (0 being the first); the others, and
    // listed rows outside the picture, are left as they are.
    void ConvertRows(const uint8_t* const planes[3], const int strides[3], int width, int height,
                     const std::vector<int>& rows, bool chromaRowsHalved, uint8_t* out,
                     ptrdiff_t outStride) const;

    // The fixed-point coefficients, as 16-bit values.
    struct CCoefficients
    {
        int16_t y = 0;       // luma gain
        int16_t yOffset = 0; // luma offset, times 8
        int16_t blueU = 0;
        int16_t greenU = 0;
        int16_t greenV = 0;
        int16_t redV = 0;
    };
    const CCoefficients& GetCoefficients() const { return m_k; }

    // The ways through a row, fastest first; Convert takes the fastest the processor has. Limit
    // restricts it to a slower one (tests compare them).
    enum class Path
    {
        Avx2,
        Ssse3,
        Plain,
    };
    static Path FastestPath();
    void Limit(Path slowest) { m_limit = slowest; }

private:
    void ConvertRow(const uint8_t* const planes[3], const int strides[3], int width, int row,
                    bool chromaRowsHalved, uint8_t* line, Path path) const;

    CCoefficients m_k;
    Path m_limit = Path::Avx2;
};
