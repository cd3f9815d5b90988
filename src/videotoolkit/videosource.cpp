#include "videotoolkit/videosource.h"

#include <algorithm>
#include <climits>
#include <string>

#include <sys/stat.h>

#include "platform/thread.h"
#include "shared/regiface.h"
#include "shared/trace.h"
#include "videotoolkit/image.h"

namespace {

constexpr const char* kDevicePrefix = "dv:";

// The counter of the frame-rate reduction is 64 bits wide; larger exponents keep only the first
// frame after Open or a seek, which is what they mean in practice.
constexpr uint32_t kMaxReduction = 62;

// Frames the delivery thread may hand to the converter before it waits for one to be pushed.
constexpr size_t kMaxHandedOver = 2;

bool StartsWithDevicePrefix(const CString& name)
{
    return name.View().substr(0, 3) == kDevicePrefix;
}

// Compiled per call: a pattern object serves one thread at a time, and these checks are rare.
bool MatchesPattern(const char* pattern, const CString& text)
{
    CRegExpPtr regExp = CreateRegExp(pattern, rfIgnoreCase | rfDotAll);
    return regExp && regExp->Match(text.View());
}

} // namespace

void CFFmpegSource::COptions::SetParameter(uint32_t)
{
    KV_ERROR("Not implemented.");
}

CFFmpegSource::CFFmpegSource(const CString& name, CVideoToolkitInterface::CSourceOptions* options,
                             CBlockAllocatorInterface* allocator)
    : m_name(name), m_options(dynamic_cast<COptions*>(options)), m_allocator(allocator)
{
    if (!m_options)
        m_options = new COptions;
    m_options->AddRef();
    FFmpeg::Initialise();
}

CFFmpegSource::~CFFmpegSource()
{
    Close();
    m_options->Release();
}

bool CFFmpegSource::IsLiveName(const CString& name)
{
    if (StartsWithDevicePrefix(name))
        return true;
    // An existing file is a file, whatever its name holds ("rtsp:/x" may be a folder "rtsp:").
    struct stat status;
    if (stat(name.c_str(), &status) == 0)
        return false;
    // A stream address: a scheme of two or more letters, digits, "+", "-" or "." that starts with a
    // letter, then "://". One letter is a drive, not a scheme.
    return MatchesPattern("^[a-z][a-z0-9+.-]+://", name);
}

int32_t CFFmpegSource::ToFrameCount32(int64_t frames)
{
    // A count beyond 32 bits is larger than anything 32 bits hold, not its low bits.
    return int32_t(std::clamp<int64_t>(frames, -1, INT32_MAX));
}

bool CFFmpegSource::IsDeviceWithSpecificFilters(const CString& deviceName)
{
    return MatchesPattern("sony.*xcd-x710cr", deviceName);
}

bool CFFmpegSource::EnumCaptureDevices(std::vector<CString>& names)
{
    std::vector<FFmpeg::CCaptureDevice> devices;
    const bool result = FFmpeg::EnumCaptureDevices(devices);
    for (const FFmpeg::CCaptureDevice& device : devices) {
        CString name(kDevicePrefix);
        name += device.name.c_str();
        if (std::none_of(names.begin(), names.end(),
                         [&](const CString& known) { return known.Compare(name.c_str()) == 0; }))
            names.push_back(name);
    }
    return result;
}

bool CFFmpegSource::IsLive()
{
    return IsLiveName(m_name);
}

void CFFmpegSource::SetListener(CVideoToolkitAux::CSourceListener* listener)
{
    m_listener = listener;
}

void CFFmpegSource::GetWaitHandles(std::vector<Platform::CWaitable*>& handles)
{
    if (m_opened)
        handles.push_back(&m_endEvent);
}

void CFFmpegSource::SetFrameRateReduction(uint32_t n)
{
    m_reduction = n;
}

bool CFFmpegSource::AddDeviceSpecificFilters(const CString& deviceName)
{
    if (m_options->GetSkipDeviceFilters() || !IsDeviceWithSpecificFilters(deviceName))
        return true;
    // The vendor's processing filter exists only for another platform; the camera's own picture
    // is used as it is.
    KV_INFO("No device-specific filters for " << deviceName.c_str()
                                              << " on this platform; the device is used as it is.");
    return true;
}

bool CFFmpegSource::OpenDecoder(AVPixelFormat outputFormat)
{
    CFFmpegDecoder::COpenRequest request;
    request.outputFormat = outputFormat;
    request.threadCount = m_decoderThreads;
    if (!StartsWithDevicePrefix(m_name)) {
        request.url = m_name.ToStdString();
        request.kind = m_live ? CFFmpegDecoder::SourceKind::Live : CFFmpegDecoder::SourceKind::File;
        return m_decoder.Open(request);
    }

    const CString deviceName = m_name.Mid(3);
    std::vector<FFmpeg::CCaptureDevice> devices;
    // A failure to list the cameras is logged; the devices that were found still count.
    FFmpeg::EnumCaptureDevices(devices);
    request.kind = CFFmpegDecoder::SourceKind::Live;
    bool found = false;
    for (const FFmpeg::CCaptureDevice& device : devices) {
        if (device.name != deviceName.View())
            continue;
        found = true;
        KV_INFO("Display Name: " << device.url);
        if (!deviceName.IsEmpty() && !AddDeviceSpecificFilters(deviceName))
            return false;
        request.url = device.url;
        request.inputFormat = device.inputFormat;
        // A camera has several nodes under one name; the first that delivers pictures is it.
        if (m_decoder.Open(request))
            return true;
    }
    if (!found)
        KV_ERROR("Device " << deviceName.c_str() << " not found");
    return false;
}

bool CFFmpegSource::Open(CVideoToolkitAux::CSampleQueue* target, CImageFormat format,
                         CPrecision precision, uint32_t& width, uint32_t& height)
{
    Close();
    if (m_name.IsEmpty()) {
        KV_ERROR("The video source has no name.");
        return false;
    }
    if (precision != CVideoToolkitInterface::ppUInt8) {
        KV_ERROR("DirectX source supports only CVideoToolkitInterface::ppUInt8 precision on "
                 "output.");
        return false;
    }
    KV_CHECK(target != nullptr, return false);
    AVPixelFormat outputFormat;
    switch (format) {
    case CVideoToolkitInterface::pfRGBX:
        outputFormat = AV_PIX_FMT_BGR0;
        break;
    case CVideoToolkitInterface::pfRGB:
        outputFormat = AV_PIX_FMT_BGR24;
        break;
    case CVideoToolkitInterface::pfGray:
        outputFormat = AV_PIX_FMT_GRAY8;
        break;
    default:
        KV_ERROR("Unknown format.");
        return false;
    }

    m_live = IsLiveName(m_name);
    if (!OpenDecoder(outputFormat))
        return false;

    m_target = target;
    m_format = format;
    m_width = m_decoder.GetWidth();
    m_height = m_decoder.GetHeight();
    m_frameCount = m_decoder.GetFrameCount();
    m_frameRate = m_decoder.GetFrameRate();
    m_activeReduction = std::min(m_reduction, kMaxReduction);
    {
        std::lock_guard lock(m_lock);
        m_quit = m_running = m_seekRequested = m_prerollRequested = false;
        m_pushing = m_atEnd = m_endPending = false;
        m_position = m_live ? -1 : 0;
        m_liveCounter = -1;
        m_sampleCounter = uint64_t(1) << m_activeReduction;
        m_dropped = 0;
    }
    m_endEvent.Reset();
    if (!m_live) {
        std::lock_guard lock(m_convertLock);
        m_handedOver.clear();
        m_parked.clear();
        m_rows.reset();
        m_unfinished = 0;
        m_busy = m_pauseHold = m_seekHold = false;
        m_convertQuit = false;
        m_converter = std::thread([this] { ConversionLoop(); });
    }
    m_thread = std::thread([this] { DeliveryLoop(); });
    m_opened = true;
    width = m_width;
    height = m_height;
    return true;
}

void CFFmpegSource::Close()
{
    if (!m_opened)
        return;
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
        m_running = false;
    }
    m_wake.notify_all();
    // A live source may be waiting for the device or the network.
    m_decoder.RequestAbort();
    m_thread.join();
    if (m_converter.joinable()) {
        {
            std::lock_guard lock(m_convertLock);
            m_convertQuit = true;
        }
        m_convertWake.notify_all();
        m_converter.join();
    }
    m_decoder.Close();
    if (m_dropped > 0)
        KV_INFO("The video source dropped " << m_dropped
                                            << " samples that the queue had no room for.");
    m_endEvent.Reset();
    m_endPending = false;
    m_opened = false;
    m_target = nullptr;
}

bool CFFmpegSource::Run()
{
    if (!m_opened)
        return false;
    bool resumed = false;
    if (m_converter.joinable()) {
        // Frames parked by Pause go out first, before anything the delivery thread decodes next.
        std::lock_guard lock(m_convertLock);
        resumed = !m_parked.empty();
        m_unfinished += m_parked.size();
        while (!m_parked.empty()) {
            m_handedOver.push_front(std::move(m_parked.back()));
            m_parked.pop_back();
        }
        m_pauseHold = false;
        m_convertWake.notify_all();
    }
    {
        std::lock_guard lock(m_lock);
        m_running = true;
        // Running at the end of a file ends again at once, as a player does; with frames parked
        // before the end, the delivery thread finds the end again once they are pushed.
        if (m_atEnd && resumed)
            m_atEnd = false;
        else if (m_atEnd)
            PostEndOfStream();
    }
    m_wake.notify_all();
    return true;
}

bool CFFmpegSource::Pause()
{
    if (!m_opened)
        return false;
    {
        std::unique_lock lock(m_lock);
        m_running = false;
        m_wake.notify_all();
    }
    // Nothing is pushed once Pause has returned, and it returns once the frame in hand is pushed:
    // frames handed over and not yet pushed wait for the next Run (a paced sink takes a frame
    // time for each). Parking before waiting for the delivery thread makes room for the frame it
    // may be handing over; that one is parked after it.
    ParkHandedOver();
    {
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [this] { return !m_pushing; });
    }
    const int64_t firstParked = ParkHandedOver();
    if (firstParked >= 0) {
        std::lock_guard lock(m_lock);
        if (!m_seekRequested)
            m_position = firstParked - 1;
    }
    return true;
}

int32_t CFFmpegSource::GetDuration()
{
    if (!m_opened)
        return -1;
    if (m_live) {
        KV_ERROR("CDirectXSource::GetDuration used with a life source.");
        return -1;
    }
    return ToFrameCount32(m_frameCount);
}

double CFFmpegSource::GetFrameRate()
{
    return m_opened ? m_frameRate : 0.0;
}

int32_t CFFmpegSource::GetPosition()
{
    if (!m_opened)
        return -1;
    std::lock_guard lock(m_lock);
    return ToFrameCount32(m_live ? m_liveCounter : m_position);
}

void CFFmpegSource::SetPosition(int32_t frames, PositionMode mode)
{
    if (!m_opened)
        return;
    if (m_live) {
        KV_ERROR("CVideoToolkit::SetPosition used with a life source.");
        return;
    }
    std::unique_lock lock(m_lock);
    int64_t target = frames;
    if (mode == PositionMode::Relative) {
        if (m_position < 0)
            return;
        target += m_position;
    }
    // Stepping past either end shows the first or the last frame.
    if (m_frameCount > 0)
        target = std::min(target, m_frameCount - 1);
    target = std::max<int64_t>(target, 0);

    if (m_converter.joinable()) {
        // The frame the converter is at is the last one pushed before the target: from here on
        // it takes no new frame until the seek is done.
        std::lock_guard convertLock(m_convertLock);
        m_seekHold = true;
    }
    m_seekRequested = true;
    m_seekTarget = target;
    m_position = target;
    m_prerollRequested = !m_running;
    // An end reported before the seek is stale now.
    m_endPending = false;
    m_endEvent.Reset();
    m_wake.notify_all();
    m_done.wait(lock, [this] { return !m_seekRequested && !m_prerollRequested; });
}

void CFFmpegSource::ProcessEvents(Platform::CWaitable*)
{
    if (!m_opened)
        return;
    {
        std::lock_guard lock(m_lock);
        if (!m_endPending)
            return;
        m_endPending = false;
        m_endEvent.Reset();
    }
    Pause();
    if (m_listener)
        m_listener->OnEndOfVideo();
}

uint64_t CFFmpegSource::GetDroppedCount()
{
    return m_dropped;
}

void CFFmpegSource::SetPixelsToConvert(const std::vector<uint32_t>& byteOffsets)
{
    CRows rows;
    const uint64_t rowBytes = CVideoToolkitInterface::GetBufferSize(
        m_format, CVideoToolkitInterface::ppUInt8, m_width, 1);
    if (!byteOffsets.empty() && m_height > 0 && rowBytes > 0) {
        // Images store their rows bottom-up; the converter counts picture rows from the top.
        std::vector<int> pictureRows;
        for (const uint32_t offset : byteOffsets)
            if (const uint64_t row = offset / rowBytes; row < m_height)
                pictureRows.push_back(int(m_height - 1 - row));
        std::sort(pictureRows.begin(), pictureRows.end());
        pictureRows.erase(std::unique(pictureRows.begin(), pictureRows.end()), pictureRows.end());
        rows = std::make_shared<const std::vector<int>>(std::move(pictureRows));
    }
    std::lock_guard lock(m_convertLock);
    m_rows = std::move(rows);
}

void CFFmpegSource::PostEndOfStream()
{
    m_endPending = true;
    m_endEvent.Set();
}

void CFFmpegSource::DeliveryLoop()
{
    Platform::SetCurrentThreadName("source");
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (m_seekRequested) {
            const int64_t target = m_seekTarget;
            lock.unlock();
            // Frames decoded before the seek and not yet pushed are not wanted any more; the
            // decoder is this thread's alone while it seeks.
            FinishHandedOver(true);
            const bool sought = m_decoder.SeekToFrame(target);
            if (m_converter.joinable()) {
                std::lock_guard convertLock(m_convertLock);
                m_seekHold = false;
                m_convertWake.notify_all();
            }
            lock.lock();
            m_atEnd = !sought;
            // The frame a seek lands on is always shown; the reduction counts from there.
            m_sampleCounter = uint64_t(1) << m_activeReduction;
            if (m_seekTarget == target)
                m_seekRequested = false;
            if (!sought)
                m_prerollRequested = false;
            m_done.notify_all();
            continue;
        }
        const bool preroll = m_prerollRequested && !m_running;
        if (m_atEnd || !(m_running || preroll)) {
            m_prerollRequested = false;
            m_done.notify_all();
            m_wake.wait(lock);
            continue;
        }

        lock.unlock();
        int64_t number = 0;
        bool decoded = m_decoder.ReadFrame(number);
        if (!decoded)
            FinishHandedOver(); // the end is reported after the last frame is in the queue
        lock.lock();
        if (m_quit || m_seekRequested)
            continue;
        if (!decoded) {
            m_atEnd = true;
            if (m_running)
                PostEndOfStream();
            continue;
        }
        if (!m_running && !preroll) {
            // Paused while decoding: the frame waits for the next Run.
            m_decoder.UnreadFrame();
            continue;
        }
        if (!preroll && !(m_sampleCounter & (uint64_t(1) << m_activeReduction))) {
            ++m_sampleCounter;
            continue;
        }
        m_sampleCounter = 1;
        if (m_live)
            number = ++m_liveCounter;

        m_pushing = true;
        lock.unlock();
        Deliver(number, !m_live && !preroll);
        lock.lock();
        m_pushing = false;
        if (!m_live && !m_seekRequested)
            m_position = number;
        if (preroll)
            m_prerollRequested = false;
        m_done.notify_all();
    }
    m_pushing = false;
    m_done.notify_all();
}

void CFFmpegSource::ConversionLoop()
{
    Platform::SetCurrentThreadName("convert");
    std::unique_lock lock(m_convertLock);
    for (;;) {
        m_convertWake.wait(
            lock, [this] { return m_convertQuit || (!m_handedOver.empty() && !Holding()); });
        if (m_convertQuit)
            break;
        CHandedOver job = std::move(m_handedOver.front());
        m_handedOver.pop_front();
        m_busy = true;
        lock.unlock();
        const bool converted =
            job.rows ? m_decoder.ConvertFrameRows(*job.frame, job.image->GetDataUInt8(), *job.rows)
                     : m_decoder.ConvertFrame(*job.frame, job.image->GetDataUInt8());
        job.frame.reset();
        if (converted && !m_target->Push(job.image, uint32_t(job.number)))
            ++m_dropped;
        job.image->Release();
        lock.lock();
        m_busy = false;
        --m_unfinished;
        m_convertDone.notify_all();
    }
    // Closing: what was not converted is not wanted any more.
    for (std::deque<CHandedOver>* jobs : {&m_handedOver, &m_parked})
        for (CHandedOver& job : *jobs)
            job.image->Release();
    m_handedOver.clear();
    m_parked.clear();
    m_unfinished = 0;
    m_convertDone.notify_all();
}

void CFFmpegSource::FinishHandedOver(bool discardWaiting)
{
    if (!m_converter.joinable())
        return;
    std::unique_lock lock(m_convertLock);
    if (discardWaiting) {
        for (std::deque<CHandedOver>* jobs : {&m_handedOver, &m_parked})
            for (CHandedOver& job : *jobs)
                job.image->Release();
        m_unfinished -= m_handedOver.size();
        m_handedOver.clear();
        m_parked.clear();
    }
    // Held frames are not waited for: a Pause parks them, a seek throws them away.
    m_convertDone.wait(lock, [this] { return m_unfinished == 0 || (Holding() && !m_busy); });
}

int64_t CFFmpegSource::ParkHandedOver()
{
    if (!m_converter.joinable())
        return -1;
    std::unique_lock lock(m_convertLock);
    // Held until Run: a frame handed over from now on must not overtake the parked ones.
    m_pauseHold = true;
    m_unfinished -= m_handedOver.size();
    for (CHandedOver& job : m_handedOver)
        m_parked.push_back(std::move(job));
    m_handedOver.clear();
    m_convertDone.notify_all(); // room for the delivery thread
    m_convertDone.wait(lock, [this] { return !m_busy; });
    return m_parked.empty() ? -1 : m_parked.front().number;
}

void CFFmpegSource::Deliver(int64_t number, bool handOver)
{
    CVideoToolkitInterface::CImage* image = CVideoToolkit::CImageImplementation::Create(
        m_format, CVideoToolkitInterface::ppUInt8, m_width, m_height, m_allocator);
    if (!image)
        return; // out of memory (logged): this sample is lost
    image->AddRef();
    KV_ASSERT(m_decoder.GetConvertedSize() ==
              CVideoToolkitInterface::GetBufferSize(m_format, CVideoToolkitInterface::ppUInt8,
                                                    m_width, m_height));
    FFmpeg::FramePtr frame = handOver && m_converter.joinable() ? m_decoder.RefFrame() : nullptr;
    if (frame) {
        std::unique_lock lock(m_convertLock);
        // A few frames ahead at most: each holds a decoded picture and an image.
        m_convertDone.wait(lock, [this] { return m_unfinished < kMaxHandedOver; });
        const bool last = m_frameCount > 0 && number >= m_frameCount - 1;
        m_handedOver.push_back(
            CHandedOver{std::move(frame), image, number, last ? nullptr : m_rows});
        ++m_unfinished;
        m_convertWake.notify_all();
        return; // the image's reference went with the frame
    }
    FinishHandedOver();
    if (m_decoder.ConvertFrame(image->GetDataUInt8()) && !m_target->Push(image, uint32_t(number)))
        ++m_dropped;
    image->Release();
}
