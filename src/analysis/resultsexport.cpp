/*
 * Saves an analysed sequence's results as a text file or a 24-bit bitmap through C stdio. Each
 * writer opens the file with OpenFile, writes with Write and hands the handle to Close. A failure
 * at any of the three steps is reported with errno and makes the result false. The bitmap header
 * is built in memory by BitmapHeader, using the little-endian helpers Put16 and Put32, and the
 * pixel rows follow it.
 */
#include "analysis/resultsexport.h"

#include "analysis/graphsoverlay.h"
#include "shared/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Deleter for FilePtr: it closes a file still owned when the pointer leaves scope. Close releases
// the pointer first, so a file is not closed twice.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const CString& fileName, const char* mode)
{
    FilePtr file(std::fopen(fileName.c_str(), mode));
    if (!file)
        KV_ERROR("Call to fopen(\"" << fileName.c_str() << "\", \"" << mode
                                    << "\") has failed with error " << errno);
    return file;
}

// A zero size succeeds without calling fwrite. This is the case for the row padding when 3 * width
// is already a multiple of four.
bool Write(std::FILE* file, const void* data, size_t size, const CString& fileName)
{
    if (size == 0 || std::fwrite(data, 1, size, file) == size)
        return true;
    KV_ERROR("Call to fwrite(\"" << fileName.c_str() << "\") has failed with error " << errno);
    return false;
}

// Closes explicitly so that a failure to flush the last buffer is seen.
bool Close(FilePtr file, const CString& fileName)
{
    if (std::fclose(file.release()) == 0)
        return true;
    KV_ERROR("Call to fclose(\"" << fileName.c_str() << "\") has failed with error " << errno);
    return false;
}

// Little-endian, the byte order the bitmap format stores its fields in: 0x1234 is written as 0x34
// then 0x12.
void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::string CResultsExport::FormatText(float sequenceFrequency, float progressLow,
                                       float progressHigh)
{
    return "Frequency from video sequence: " + FormatFixed(sequenceFrequency, 2) + " Hz\n" +
           "Frequencies found in interval: " + FormatFixed(progressLow + 1.0f, 2) + " - " +
           FormatFixed(progressHigh - 1.0f, 2) + " Hz";
}

bool CResultsExport::WriteText(const CString& fileName, float sequenceFrequency, float progressLow,
                               float progressHigh)
{
    FilePtr file = OpenFile(fileName, "w");
    if (!file)
        return false;
    const std::string text = FormatText(sequenceFrequency, progressLow, progressHigh);
    const bool written = Write(file.get(), text.data(), text.size(), fileName);
    const bool closed = Close(std::move(file), fileName);
    return written && closed;
}

size_t CResultsExport::BitmapRowSize(uint32_t width)
{
    // Example: width 5 gives 15 bytes, and (15 + 3) / 4 * 4 = 16.
    return (size_t(3) * width + 3) / 4 * 4;
}

std::vector<uint8_t> CResultsExport::BitmapHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> header(kBitmapHeaderSize, 0);
    uint8_t* h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    // Whole file size: width 5 and height 2 give 54 + 16 * 2 = 86 bytes.
    Put32(h + 2, static_cast<uint32_t>(kBitmapHeaderSize + BitmapRowSize(width) * height));
    Put32(h + 10, kBitmapHeaderSize);
    Put32(h + 14, 40);
    Put32(h + 18, width);
    Put32(h + 22, height); // positive: rows bottom-up, as the frames are stored
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    // Compression, image size: 0 (uncompressed).
    Put32(h + 38, 3780); // 96 dots per inch
    Put32(h + 42, 3780);
    // Colours used and important colours: 0.
    return header;
}

bool CResultsExport::WriteBitmap(const CString& fileName, const uint8_t* pixels, uint32_t width,
                                 uint32_t height)
{
    FilePtr file = OpenFile(fileName, "wb");
    if (!file)
        return false;
    const std::vector<uint8_t> header = BitmapHeader(width, height);
    bool written = Write(file.get(), header.data(), header.size(), fileName);
    const size_t rowBytes = size_t(3) * width;
    const size_t padding = BitmapRowSize(width) - rowBytes;
    const uint8_t zeros[4] = {};
    // Source rows are packed at 3 * width bytes with no padding, and each is followed by its
    // padding in the file. The loop stops at the first failed write, and the file is still closed
    // after it.
    for (uint32_t row = 0; written && row < height; ++row) {
        written = Write(file.get(), pixels + row * rowBytes, rowBytes, fileName) &&
                  Write(file.get(), zeros, padding, fileName);
    }
    const bool closed = Close(std::move(file), fileName);
    return written && closed;
}
