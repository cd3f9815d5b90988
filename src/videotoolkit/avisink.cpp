/*
 * Implements the AVI file sink on top of CAviSinkEncoder, splitting the work between the thread
 * that calls Deliver and a writer thread owned by the sink. Open configures the encoder and, only
 * on success, starts WriteLoop. Deliver converts each picture to 8 bits and hands it over through
 * a single slot guarded by m_sampleLock and signalled by m_sampleChanged, waiting while that slot
 * is full or the writer is still encoding. CloseLocked raises the stop flag, joins the writer once
 * it has written the picture left in the slot, then closes the encoder and keeps its failure text.
 * IsFileComplete compares the offered and written counts to tell whether every picture reached a
 * finished file.
 */
#include "videotoolkit/avisink.h"

#include "platform/thread.h"
#include "shared/trace.h"

namespace {

// Returns false for any value outside the three formats; Open and Deliver refuse the picture in
// that case.
bool ToLayout(CVideoToolkitInterface::CImageFormat format, EAviInputLayout& layout)
{
    switch (format) {
    case CVideoToolkitInterface::pfRGBX:
        layout = EAviInputLayout::Bgrx;
        return true;
    case CVideoToolkitInterface::pfRGB:
        layout = EAviInputLayout::Bgr;
        return true;
    case CVideoToolkitInterface::pfGray:
        layout = EAviInputLayout::Gray;
        return true;
    }
    return false;
}

} // namespace

CAviSink* CAviSink::Create(const CString& fileName, const CString& compressorName)
{
    return new CAviSink(fileName, compressorName);
}

bool CAviSink::EnumCompressors(std::vector<CString>& names)
{
    // The names are moved out of the returned vector and appended after whatever the caller's
    // vector already holds.
    for (CString& name : CAviSinkEncoder::EnumEncoders())
        names.push_back(std::move(name));
    return true;
}

CAviSink::CAviSink(const CString& fileName, const CString& compressorName)
    : m_fileName(fileName), m_compressorName(compressorName)
{
}

CAviSink::~CAviSink()
{
    Close();
}

bool CAviSink::Open(CImageFormat format, CPrecision precision, uint32_t width, uint32_t height)
{
    std::lock_guard lock(m_lock);
    // The previous file is finished under m_lock, so a concurrent Deliver cannot reach the writer
    // while it is being stopped.
    CloseLocked();
    if (m_fileName.IsEmpty() || m_compressorName.IsEmpty()) {
        KV_ERROR("No file name or compressor given for avi file output.");
        return false;
    }
    // These values are stored before validation; Deliver compares each picture against them.
    m_format = format;
    m_precision = precision;
    m_width = width;
    m_height = height;

    EAviInputLayout layout;
    if (!ToLayout(format, layout)) {
        KV_ERROR("Assertion failed: Unknown format.");
        return false;
    }
    // The encoder takes int sizes, so anything above INT32_MAX could not be passed on.
    if (width > INT32_MAX || height > INT32_MAX) {
        KV_ERROR("Assertion failed: width <= INT32_MAX && height <= INT32_MAX");
        return false;
    }
    m_opened = m_encoder.Open(m_fileName, m_compressorName, layout, static_cast<int>(width),
                              static_cast<int>(height), m_framesPerSecond);
    m_delivered = 0;
    m_offered = 0;
    m_finished = false;
    m_closeFailure.clear();
    if (m_opened) {
        {
            // The writer-side state is reset under its own lock before the thread exists.
            std::lock_guard sampleLock(m_sampleLock);
            m_stopWriter = false;
            m_writeFailed = false;
            m_written = 0;
        }
        // The thread starts only on success; CloseLocked returns early when m_opened is false, so
        // join is reached only while a writer is running.
        m_writer = std::thread(&CAviSink::WriteLoop, this);
    }
    return m_opened;
}

void CAviSink::Close()
{
    std::lock_guard lock(m_lock);
    CloseLocked();
}

void CAviSink::CloseLocked()
{
    if (!m_opened)
        return;
    {
        std::lock_guard sampleLock(m_sampleLock);
        // Setting the flag under the same lock as the writer's wait keeps the wakeup from being
        // missed.
        m_stopWriter = true;
    }
    m_sampleChanged.notify_all();
    m_writer.join(); // writes the picture still handed over first
    // The encoder is closed only after the join, because between Open and Close only the writer
    // thread uses it.
    m_finished = m_encoder.Close();
    m_closeFailure = m_encoder.GetFailure();
    m_opened = false;
}

void CAviSink::WriteLoop()
{
    Platform::SetCurrentThreadName("avi-writer");
    for (;;) {
        CImage* picture;
        {
            std::unique_lock sampleLock(m_sampleLock);
            // A picture in the slot is taken even after stop is requested, so the last delivery is
            // written before the loop exits.
            m_sampleChanged.wait(sampleLock, [this] { return m_sample || m_stopWriter; });
            if (!m_sample)
                return; // stopped with nothing left
            picture = m_sample;
            m_sample = nullptr;
            // m_writing stays true while the slot is empty, so Deliver keeps waiting until this
            // picture has been encoded; at most one picture is in flight.
            m_writing = true;
        }
        EAviInputLayout layout = EAviInputLayout::Bgr;
        ToLayout(picture->GetFormat(), layout); // checked by Deliver
        bool written = m_encoder.WriteFrame(picture->GetDataUInt8(), layout,
                                            static_cast<int>(picture->GetWidth()),
                                            static_cast<int>(picture->GetHeight()));
        // Drops the reference that Deliver added before the hand-over.
        picture->Release();
        {
            std::lock_guard sampleLock(m_sampleLock);
            m_writing = false;
            if (written)
                ++m_written;
            else
                m_writeFailed = true;
        }
        // Wakes a Deliver waiting for the slot to clear.
        m_sampleChanged.notify_all();
    }
}

void CAviSink::SetFrameRate(double framesPerSecond)
{
    std::lock_guard lock(m_lock);
    m_framesPerSecond = framesPerSecond;
}

bool CAviSink::Deliver(CImage* image, uint32_t /*frameNumber*/)
{
    std::lock_guard lock(m_lock);
    if (!m_opened)
        return false;
    // Counted before any refusal: a picture that never reaches the file makes it incomplete.
    ++m_offered;
    KV_CHECK(image, return false);
    // Reported, then written anyway (scaled to the opened size), as the file's frame count and
    // timing depend on one frame per delivery.
    if (image->GetWidth() != m_width)
        KV_ERROR("Assertion failed: image->GetWidth() == Width");
    if (image->GetHeight() != m_height)
        KV_ERROR("Assertion failed: image->GetHeight() == Height");
    if (image->GetFormat() != m_format)
        KV_ERROR("Assertion failed: image->GetFormat() == Format");

    // Convert to ppUInt8 may return a new image, which is why the reference count is managed on
    // picture rather than image.
    CImage* picture = image->Convert(CVideoToolkitInterface::ppUInt8);
    if (!picture)
        return false; // reported by Convert
    EAviInputLayout layout;
    if (!ToLayout(picture->GetFormat(), layout)) {
        KV_ERROR("Assertion failed: Unknown format.");
        return false;
    }
    if (picture->GetWidth() == 0 || picture->GetHeight() == 0 || picture->GetWidth() > INT32_MAX ||
        picture->GetHeight() > INT32_MAX) {
        KV_ERROR("Assertion failed: picture->GetWidth() > 0 && picture->GetHeight() > 0");
        return false;
    }
    // The writer keeps the picture alive through its own reference; a converted copy has count 0
    // and goes when the writer lets it go.
    picture->AddRef();
    {
        std::unique_lock sampleLock(m_sampleLock);
        // This wait holds m_lock as well, which the writer never takes, so the writer can still
        // clear the slot, while Open and Close wait behind it.
        m_sampleChanged.wait(sampleLock, [this] { return !m_sample && !m_writing; });
        // After a failed write, every later delivery is refused, and its reference is released
        // outside the sample lock.
        if (m_writeFailed) {
            sampleLock.unlock();
            picture->Release();
            return false; // the writer reported why
        }
        m_sample = picture;
    }
    m_sampleChanged.notify_all();
    // Only pictures that were handed over count here, while m_offered counts every call. For
    // example, 10 calls with one failed conversion give 9 delivered against 10 offered.
    ++m_delivered;
    return true;
}

double CAviSink::GetRate()
{
    // Fixed at 1.0; SetRate refuses any change.
    return 1.0;
}

bool CAviSink::SetRate(double /*rate*/)
{
    KV_ERROR("SetRate is not supported on avi file output.");
    return false;
}

bool CAviSink::IsOpen()
{
    std::lock_guard lock(m_lock);
    return m_opened;
}

int64_t CAviSink::GetDeliveredCount()
{
    std::lock_guard lock(m_lock);
    return m_delivered;
}

bool CAviSink::IsFileComplete(CString& reason)
{
    std::lock_guard lock(m_lock);
    if (m_opened) {
        reason = "the file is still being written";
        return false;
    }
    int64_t written;
    {
        std::lock_guard sampleLock(m_sampleLock);
        written = m_written;
    }
    // The file is complete only if the encoder closed cleanly and every offered picture was
    // written. For example, 9 written of 10 offered yields a reason ending in "(9 of 10 frames
    // written)".
    if (m_finished && written == m_offered)
        return true;
    std::string text =
        m_closeFailure.empty() ? std::string("the file was not finished") : m_closeFailure;
    if (written != m_offered)
        text += " (" + std::to_string(written) + " of " + std::to_string(m_offered) +
                " frames written)";
    // The text is copied into the caller's CString through c_str.
    reason = text.c_str();
    return false;
}
