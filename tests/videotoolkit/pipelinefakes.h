// Small fakes of the pipeline's interfaces for the processing-core tests.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "videotoolkit/image.h"
#include "videotoolkit/videotoolkitaux.h"

using CVI = CVideoToolkitInterface;

// Records deliveries. Optionally keeps the last image (with its own reference) and sleeps per
// frame, like a sink pacing playback.
class CRecordingSink final : public CVideoToolkitAux::CSink
{
public:
    // A zero delay means Deliver never sleeps. keepLast makes the sink hold its own reference to
    // the newest image until the next delivery or Close.
    explicit CRecordingSink(std::chrono::microseconds delay = {}, bool keepLast = false)
        : m_delay(delay), m_keepLast(keepLast)
    {
    }
    ~CRecordingSink() override { Close(); }

    bool Open(CVI::CImageFormat, CVI::CPrecision, uint32_t, uint32_t) override { return true; }
    // After the release the pointer is cleared, so a Close called explicitly followed by the one
    // in the destructor releases only once.
    void Close() override
    {
        std::lock_guard lock(m_lock);
        if (m_kept)
            m_kept->Release();
        m_kept = nullptr;
    }
    void SetFrameRate(double) override {}
    // The sleep happens before the lock, so readers of Frames are not held up during the pacing
    // delay. A first byte is recorded only for 8-bit images with a non-empty area. The new image
    // gets its reference before the old one is released, so delivering the same image twice never
    // drops it to zero in between.
    bool Deliver(CVI::CImage* image, uint32_t frameNumber) override
    {
        if (m_delay.count() > 0)
            std::this_thread::sleep_for(m_delay);
        std::lock_guard lock(m_lock);
        m_frames.push_back(frameNumber);
        m_images.push_back(image);
        if (image->GetDataUInt8() && image->GetWidth() * image->GetHeight() > 0)
            m_firstBytes.push_back(image->GetDataUInt8()[0]);
        if (m_keepLast) {
            image->AddRef();
            if (m_kept)
                m_kept->Release();
            m_kept = image;
        }
        return true;
    }
    double GetRate() override { return 1.0; }
    bool SetRate(double) override { return true; }

    // Each accessor returns a copy taken under the lock, so the test thread can read while the
    // worker delivers.
    std::vector<uint32_t> Frames() const
    {
        std::lock_guard lock(m_lock);
        return m_frames;
    }
    std::vector<CVI::CImage*> Images() const
    {
        std::lock_guard lock(m_lock);
        return m_images;
    }
    std::vector<uint8_t> FirstBytes() const
    {
        std::lock_guard lock(m_lock);
        return m_firstBytes;
    }

private:
    const std::chrono::microseconds m_delay;
    const bool m_keepLast;
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_frames;
    std::vector<CVI::CImage*> m_images; // identity only; never dereferenced later
    std::vector<uint8_t> m_firstBytes;
    // Holds one reference whenever it is not null; Close and the next keepLast delivery give it
    // back.
    CVI::CImage* m_kept = nullptr;
};

// A frame processor whose Process result can be switched; counts its calls.
class CSwitchableProcessor final : public CVI::CFrameProcessor
{
public:
    // Atomics let the test flip the result and read the call count while the worker thread calls
    // Process. Prepare is not counted.
    explicit CSwitchableProcessor(bool succeed) : m_succeed(succeed) {}

    CString GetName() override { return "Switchable"; }
    bool Process(CVI::CFrame&) override
    {
        ++m_calls;
        return m_succeed.load();
    }
    bool Prepare(CVI::CFrame&) override { return m_succeed.load(); }
    void Signal() override {}

    void SetSucceed(bool succeed) { m_succeed = succeed; }
    int Calls() const { return m_calls.load(); }

private:
    std::atomic<bool> m_succeed;
    std::atomic<int> m_calls{0};
};

// Adds a value to every byte of an RGB image into a separate output; can be made to fail.
class CAddTransform final
    : public CVI::TTransform<CVI::pfRGB, CVI::pfRGB, CVI::ppUInt8, CVI::ppUInt8>
{
public:
    using TTransform::Process;
    // The addition wraps modulo 256 through the uint8_t cast, so 250 + 10 gives 4. The loop stops
    // at the shorter of the two counts.
    explicit CAddTransform(uint8_t add, bool fail = false) : m_add(add), m_fail(fail) {}

    CString GetName() override { return "Add"; }
    bool Process(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCount,
                 uint32_t) override
    {
        // A failing instance returns before touching the output.
        if (m_fail)
            return false;
        for (size_t i = 0; i < inCount && i < outCount; ++i)
            out[i] = uint8_t(in[i] + m_add);
        return true;
    }

private:
    const uint8_t m_add;
    const bool m_fail;
};

// Inverts a gray image in place.
class CInvertInPlace final : public CVI::CTransform, public CVI::CInPlaceTransform
{
public:
    // Both bases are counted objects; this one counts through CTransform.
    bool SupportsMode(int32_t mode) override { return mode == CVI::tmInPlace; }
    // Offers only the in-place interface: the separate-output calls return null or false, and
    // GetInPlaceTransform returns this object.
    CVI::CTransform* GetSeparateOutputTransform() override { return nullptr; }
    CVI::CInPlaceTransform* GetInPlaceTransform() override { return this; }
    void SetInputSize(uint32_t, uint32_t) override {}
    void Signal() override {}
    CString GetName() override { return "Invert"; }
    CVI::CImageFormat GetInputFormat() override { return CVI::pfGray; }
    CVI::CImageFormat GetOutputFormat() override { return CVI::pfGray; }
    CVI::CPrecision GetInputPrecision() override { return CVI::ppUInt8; }
    CVI::CPrecision GetOutputPrecision() override { return CVI::ppUInt8; }
    bool Configure(uint32_t, uint32_t) override { return false; }
    bool Configure(uint32_t) override { return false; }
    void GetOutputSize(uint32_t&, uint32_t&) override {}
    bool Process(const void*, size_t, void*, size_t, uint32_t) override { return false; }
    // Inverts every byte of the buffer, for example 20 becomes 235.
    bool ProcessInPlace(void* buffer, size_t size, uint32_t) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(255 - bytes[i]);
        return true;
    }
};

// Holds one reference for a scope.
template <typename T> struct TRef
{
    // Same holding rule as the image wrapper, but generic. Copies are deleted because a copy would
    // release the object a second time.
    explicit TRef(T* object) : p(object)
    {
        if (p)
            p->AddRef();
    }
    ~TRef()
    {
        if (p)
            p->Release();
    }
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    T* operator->() const { return p; }
    T* p;
};
