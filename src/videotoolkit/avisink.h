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
// pipeline are not used. Encoding and writing run on the sink's own thread ("avi-writer"), so the
// worker prepares the next frame meanwhile; Deliver waits while the writer still has the previous
// picture, so one picture at most is in flight and memory does not grow with a slow encoder.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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
    // frame rate that is not positive, or a failing FFmpeg call. Opening again (the toolkit reopens
    // its sink for every run) finishes the previous file and starts afresh: a failure of that file
    // does not carry over.
    bool Open(CImageFormat format, CPrecision precision, uint32_t width, uint32_t height) override;
    // Drains the encoder and writes the trailer: the file is complete and playable however many
    // frames it got.
    void Close() override;
    void SetFrameRate(double framesPerSecond) override;
    // Converts the picture to 8 bits and hands it to the writer as the next frame (true once handed
    // over; a write failure is reported by the writer, and every delivery after it fails); nothing
    // when not open. A picture whose size
    // or format differs from the opened one is reported and scaled to fit.
    bool Deliver(CImage* image, uint32_t frameNumber) override;
    // Files are written as fast as the pipeline runs: the rate is always 1.0 and cannot be set.
    double GetRate() override;
    bool SetRate(double rate) override;

    bool IsOpen();
    // Pictures accepted since Open.
    int64_t GetDeliveredCount();
    bool IsFileComplete(CString& reason) override;

private:
    CAviSink(const CString& fileName, const CString& compressorName);
    ~CAviSink() override;

    // The writer thread's loop: encodes and writes each handed-over picture until stopped.
    void WriteLoop();
    // Stops the writer after its last picture and finishes the file. Called with m_lock held.
    void CloseLocked();

    const CString m_fileName;
    const CString m_compressorName;

    // Open and Close come from the GUI thread, Deliver from the worker; m_lock serialises them and
    // guards the fields up to m_delivered. The writer thread never takes it.
    std::mutex m_lock;
    double m_framesPerSecond = 0.0;
    CImageFormat m_format = CVideoToolkitInterface::pfRGB;
    CPrecision m_precision = CVideoToolkitInterface::ppUInt8;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_opened = false;
    int64_t m_delivered = 0;
    // Deliveries since Open, the refused ones too, and whether Close finished the file.
    int64_t m_offered = 0;
    bool m_finished = false;
    std::string m_closeFailure; // the encoder's reason, taken at Close
    std::thread m_writer;       // runs while opened

    // The hand-over between Deliver and the writer, guarded by m_sampleLock. m_sample holds one
    // reference; m_writing is true while the writer encodes the picture it took. Deliver waits
    // until both are clear: the one-sample limit.
    std::mutex m_sampleLock;
    std::condition_variable m_sampleChanged;
    CImage* m_sample = nullptr;
    bool m_writing = false;
    bool m_stopWriter = false;
    int64_t m_written = 0; // pictures the writer encoded and muxed since Open
    // Set by the writer when a frame could not be encoded or muxed: the file is incomplete, so
    // every later Deliver fails instead of reporting success.
    bool m_writeFailed = false;

    // Used by the writer thread alone between Open and Close, by Open and Close otherwise.
    CAviSinkEncoder m_encoder;
};
