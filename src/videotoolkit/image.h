// CVideoToolkit::CImageImplementation: the one implementation of CVideoToolkitInterface::CImage.
//
// Creating an image for a source to fill:
//     CVideoToolkitInterface::CImage* image = CVideoToolkit::CImageImplementation::Create(
//         CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8, width, height,
//         allocator);
//     if (!image) return;            // out of memory: skip this sample (already logged)
//     image->AddRef();               // count 0 on creation
//     memcpy(image->GetData(), pixels, width * height * 3);
//     queue->Push(image, frameNumber);
//     image->Release();
// Both the object and its pixel buffer come from the allocator (a CBlockPool) and go back to it
// when the last reference is released; the allocator must outlive the image.
#pragma once

#include "videotoolkit/videotoolkit.h"

class CVideoToolkit::CImageImplementation final : public CVideoToolkitInterface::CImage
{
public:
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;

    // A new image with count 0, or null when its memory cannot be allocated, its size does not fit
    // in 32 bits or the precision is unknown (all logged). Pixels are not initialised.
    static CImage* Create(CImageFormat format, CPrecision precision, uint32_t width,
                          uint32_t height, CBlockAllocatorInterface* allocator);

    void Destroy() override;

    CImageFormat GetFormat() override { return m_format; }
    CPrecision GetPrecision() override { return m_precision; }
    uint32_t GetWidth() override { return m_width; }
    uint32_t GetHeight() override { return m_height; }
    void* GetData() override { return m_data; }
    uint8_t* GetDataUInt8() override;
    uint32_t* GetDataUInt32() override;
    float* GetDataFloat() override;
    CBlockAllocatorInterface* GetAllocator() override { return m_allocator; }
    CImage* Convert(CPrecision precision) override;

    // Byte size of the pixel buffer; a format outside the enumeration counts one channel (logged).
    static uint64_t ComputeBufferSize(CImageFormat format, CPrecision precision, uint32_t width,
                                      uint32_t height);

private:
    CImageImplementation(CBlockAllocatorInterface* allocator, CImageFormat format,
                         CPrecision precision, uint32_t width, uint32_t height, void* data);
    ~CImageImplementation() override;

    CBlockAllocatorInterface* const m_allocator; // not counted
    const CImageFormat m_format;
    const CPrecision m_precision;
    const uint32_t m_width;
    const uint32_t m_height;
    void* m_data; // owned; a block of the allocator
};
