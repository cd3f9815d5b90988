// CAviSink: writes every delivered picture as one frame of an AVI file, through a libavcodec
// encoder chosen by name (the "compressor") and libavformat's AVI muxer.
//
//     CAviSink* sink = CAviSink::Create("out.avi", "mjpeg");   // count 0: the holder adds its own
//     sink->AddRef();
//     sink->SetFrameRate(25.0);
//     sink->Open(CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8, 640, 480);
//     sink->Deliver(image, n);                                  // worker thread, once per frame
//     sink->Close();                                            // finishes the file
//     sink->Release();
//
// Frame n of the file is the n-th delivered picture, stamped n / fps; the frame numbers of the
// pipeline are not used. A delivery is encoded and written before Deliver returns, so at most one
// picture is in flight and memory does not grow with a slow encoder.
#pragma once

#include <mutex>
#include <vector>

#include "shared/cstring.h"
#include "videotoolkit/avisinkencoder.h"
#include "videotoolkit/avisinkiface.h"

class CAviSink final : public CAviSinkIface
{
public:
    using CImage = CVideoToolkitInterface::CImage;
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;

    // A new sink (count 0) for this file and compressor; nothing is touched before Open.
    static CAviSink* Create(const CString& fileName, const CString& compressorName);

    // Appends the compressors usable for AVI output on this machine (the encoder names Open
    // accepts). Always true.
    static bool EnumCompressors(std::vector<CString>& names);

    // Creates the file and starts the encoder. False (logged) for an empty file or compressor name,
    // an unknown compressor ("Device " + name + " not found"), a format outside the enumeration, a
    // frame rate that is not positive, or a failing FFmpeg call.
    bool Open(CImageFormat format, CPrecision precision, uint32_t width, uint32_t height) override;
    // Drains the encoder and writes the trailer: the file is complete and playable however many
    // frames it got.
    void Close() override;
    void SetFrameRate(double framesPerSecond) override;
    // Converts the picture to 8 bits and writes it as the next frame; nothing when not open. A
    // picture whose size or format differs from the opened one is reported and scaled to fit.
    bool Deliver(CImage* image, uint32_t frameNumber) override;
    // Files are written as fast as the pipeline runs: the rate is always 1.0 and cannot be set.
    double GetRate() override;
    bool SetRate(double rate) override;

    bool IsOpen();
    // Pictures written since Open.
    int64_t GetDeliveredCount();

private:
    CAviSink(const CString& fileName, const CString& compressorName);
    ~CAviSink() override;

    const CString m_fileName;
    const CString m_compressorName;

    // Open and Close come from the GUI thread, Deliver from the worker; m_lock serialises them and
    // guards every field below.
    std::mutex m_lock;
    double m_framesPerSecond = 0.0;
    CImageFormat m_format = CVideoToolkitInterface::pfRGB;
    CPrecision m_precision = CVideoToolkitInterface::ppUInt8;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_opened = false;
    CAviSinkEncoder m_encoder;
};
