/*
 * Keeps a frame's named slots, each a type identifier and a counted object, with the frame holding
 * one reference to every stored object. SetObject and SetImage take a reference and drop the
 * slot's previous one. RemoveObject and the destructor drop it, and the getters hand out the
 * stored pointer without adding one. Images are made through the frame's block allocator and filed
 * under one fixed identifier.
 */
#include "videotoolkit/frame.h"

#include <new>

#include "shared/trace.h"
#include "videotoolkit/image.h"

namespace {

// Identifiers are compared by address, not by content, so images match only through this one
// object.
const CObjectTypeId g_imageTypeId = {{0x4b, 0x56, 0x49, 0x4d, 0x41, 0x47, 0x45, 0x00, 0x8e, 0x21,
                                      0x5c, 0x3a, 0x71, 0x0d, 0x94, 0xe6}};

} // namespace

CVideoToolkit::CFrame::CFrame(CBlockAllocatorInterface* allocator, uint32_t frameNumber)
    : m_allocator(allocator), m_frameNumber(frameNumber),
      m_slots(TNodeAllocator<std::pair<const CString, CSlot>>(allocator))
{
}

CVideoToolkit::CFrame::~CFrame()
{
    // Release outside the map so that an object whose destruction looks at the frame finds it
    // consistent.
    while (!m_slots.empty()) {
        auto it = m_slots.begin();
        CCountableObject* object = it->second.second;
        m_slots.erase(it);
        if (object)
            object->Release();
    }
}

const CObjectTypeId* CVideoToolkit::CFrame::ImageTypeId()
{
    return &g_imageTypeId;
}

CVideoToolkitInterface::CImage* CVideoToolkit::CFrame::CreateImage(CImageFormat format,
                                                                   CPrecision precision,
                                                                   uint32_t width, uint32_t height)
{
    return CImageImplementation::Create(format, precision, width, height, m_allocator);
}

void CVideoToolkit::CFrame::SetObject(const CString& name, const CObjectTypeId* type,
                                      CCountableObject* object)
{
    auto it = m_slots.find(name);
    if (it == m_slots.end()) {
        try {
            // The slot holds a null type and object until the assignment below. A failing node
            // allocation throws bad_alloc from TNodeAllocator, and the object is then neither
            // stored nor referenced.
            it = m_slots.emplace(name, CSlot(nullptr, nullptr)).first;
        } catch (const std::bad_alloc&) {
            KV_ERROR("Cannot store frame slot `" << name.c_str() << "'.");
            return;
        }
    }
    // Reference first: the new object may be the one already stored.
    if (object)
        object->AddRef();
    CCountableObject* old = it->second.second;
    // A null object still leaves the slot in place with its type: GetObjectType reports the type,
    // GetObject gives null and RemoveObject returns true.
    it->second = CSlot(type, object);
    if (old)
        old->Release();
}

void CVideoToolkit::CFrame::SetImage(const CString& name, CImage* image)
{
    SetObject(name, ImageTypeId(), image);
}

const CObjectTypeId* CVideoToolkit::CFrame::GetObjectType(const CString& name)
{
    auto it = m_slots.find(name);
    return it == m_slots.end() ? nullptr : it->second.first;
}

CCountableObject* CVideoToolkit::CFrame::GetObject(const CString& name, const CObjectTypeId* type)
{
    auto it = m_slots.find(name);
    // An object stored under another identifier reads as absent rather than being handed out as
    // the wrong type.
    if (it == m_slots.end() || it->second.first != type)
        return nullptr;
    return it->second.second;
}

CVideoToolkitInterface::CImage* CVideoToolkit::CFrame::GetImage(const CString& name)
{
    // The identifier is public, so check that the object really is an image.
    return dynamic_cast<CImage*>(GetObject(name, ImageTypeId()));
}

bool CVideoToolkit::CFrame::RemoveObject(const CString& name)
{
    auto it = m_slots.find(name);
    if (it == m_slots.end())
        return false;
    CCountableObject* object = it->second.second;
    // The slot is erased before Release for the same reason as in the destructor.
    m_slots.erase(it);
    if (object)
        object->Release();
    return true;
}
