// CVideoToolkit::CFrame: the implementation of CVideoToolkitInterface::CFrame, a map from slot name
// (ordered byte-wise, unsigned) to (type identifier, counted object).
//
// The map's nodes come from the frame's block allocator, so a frame made for every sample does no
// heap allocation once the pool is warm.
#pragma once

#include <map>
#include <utility>

#include "videotoolkit/videotoolkit.h"

class CVideoToolkit::CFrame final : public CVideoToolkitInterface::CFrame
{
public:
    using CImage = CVideoToolkitInterface::CImage;
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;

    // The preparation pass uses this frame number.
    static constexpr uint32_t kPreparationFrameNumber = 0xFFFFFFFF;

    CFrame(CBlockAllocatorInterface* allocator, uint32_t frameNumber);
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;
    // Releases the object of every slot.
    ~CFrame();

    // The one identifier under which images are stored.
    static const CObjectTypeId* ImageTypeId();

    const CObjectTypeId* GetImageTypeId() override { return ImageTypeId(); }
    uint32_t GetFrameNumber() override { return m_frameNumber; }
    CImage* CreateImage(CImageFormat format, CPrecision precision, uint32_t width,
                        uint32_t height) override;
    void SetObject(const CString& name, const CObjectTypeId* type,
                   CCountableObject* object) override;
    void SetImage(const CString& name, CImage* image) override;
    const CObjectTypeId* GetObjectType(const CString& name) override;
    CCountableObject* GetObject(const CString& name, const CObjectTypeId* type) override;
    CImage* GetImage(const CString& name) override;
    bool RemoveObject(const CString& name) override;
    CBlockAllocatorInterface* GetAllocator() override { return m_allocator; }

    size_t GetSlotCount() const { return m_slots.size(); }

private:
    // Hands the map's nodes to the block allocator.
    template <typename T> class TNodeAllocator
    {
    public:
        using value_type = T;
        explicit TNodeAllocator(CBlockAllocatorInterface* allocator) : m_allocator(allocator) {}
        template <typename U>
        TNodeAllocator(const TNodeAllocator<U>& other) : m_allocator(other.m_allocator)
        {
        }
        T* allocate(size_t n);
        void deallocate(T* p, size_t n) { m_allocator->Free(p, n * sizeof(T)); }
        template <typename U> bool operator==(const TNodeAllocator<U>& other) const
        {
            return m_allocator == other.m_allocator;
        }

        CBlockAllocatorInterface* m_allocator;
    };

    using CSlot = std::pair<const CObjectTypeId*, CCountableObject*>;
    using CSlotMap =
        std::map<CString, CSlot, std::less<>, TNodeAllocator<std::pair<const CString, CSlot>>>;

    CBlockAllocatorInterface* const m_allocator; // not counted
    const uint32_t m_frameNumber;
    CSlotMap m_slots;
};

template <typename T> T* CVideoToolkit::CFrame::TNodeAllocator<T>::allocate(size_t n)
{
    void* block = m_allocator->Allocate(n * sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return static_cast<T*>(block);
}
