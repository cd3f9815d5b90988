// CVideoToolkitInterface: the types through which the rest of the program talks to the video
// pipeline: images, frames with named slots, frame processors and transforms.
//
// Pixel buffer layout (every image): width x height pixels, rows one after the other with no
// padding, channels of a pixel consecutive. Rows and colour channels keep the producer's order; the
// video source delivers the classic bitmap layout: rows from the bottom of the picture to the top,
// pixels as B, G, R (pfRGB), B, G, R, X (pfRGBX, the fourth byte unused) or one gray byte (pfGray).
//
// Threads: a frame and the images in its slots are used by the processing core's worker alone while
// the frame is processed; frame processors and transforms run on the worker only, except Prepare
// (and SetInputSize), which run on the thread that opens the pipeline before the worker starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/cstring.h"
#include "videotoolkit/blockallocatorinterface.h"
#include "videotoolkit/countableobject.h"

// A 16-byte type identifier. Two identifiers denote the same type when they are the same object
// (compared by address).
struct CObjectTypeId
{
    unsigned char bytes[16];
};

class CVideoToolkitInterface
{
public:
    enum CImageFormat : int32_t
    {
        pfRGBX = 0, // four channels; colour operations ignore the fourth
        pfRGB = 1,  // three colour channels
        pfGray = 2, // one intensity channel
    };

    enum CPrecision : int32_t
    {
        ppUInt8 = 0,  // 8-bit unsigned channels
        ppUInt32 = 1, // 32-bit unsigned channels
        ppFloat = 2,  // 32-bit IEEE floats
    };

    // Channels per pixel of a format; 0 for a value outside the enumeration.
    static constexpr uint32_t GetChannelCount(CImageFormat format)
    {
        switch (format) {
        case pfRGBX:
            return 4;
        case pfRGB:
            return 3;
        case pfGray:
            return 1;
        }
        return 0;
    }

    // Bytes per channel of a precision; 0 for a value outside the enumeration.
    static constexpr uint32_t GetChannelSize(CPrecision precision)
    {
        switch (precision) {
        case ppUInt8:
            return 1;
        case ppUInt32:
        case ppFloat:
            return 4;
        }
        return 0;
    }

    // width x height x channels x bytes per channel, computed without overflow; 0 when the format
    // or precision is outside its enumeration.
    static constexpr uint64_t GetBufferSize(CImageFormat format, CPrecision precision,
                                            uint32_t width, uint32_t height)
    {
        return uint64_t(width) * height * GetChannelCount(format) * GetChannelSize(precision);
    }

    // The channel type of a precision, for typed transforms.
    template <CPrecision P>
    using TChannel = std::conditional_t<P == ppUInt8, uint8_t,
                                        std::conditional_t<P == ppUInt32, uint32_t, float>>;

    // Mode numbers of CTransformBase::SupportsMode.
    enum CTransformMode : int32_t
    {
        tmSeparateOutput = 0, // writes a separate output image
        tmInPlace = 1,        // works on its input image in place
    };

    // How SetPosition of a source reads its frame argument.
    enum class PositionMode
    {
        Absolute,
        Relative,
    };

    class CImage;
    class CFrame;
    class CFrameProcessor;
    class CTransformBase;
    class CTransform;
    class CInPlaceTransform;
    template <CImageFormat InFormat, CImageFormat OutFormat, CPrecision InPrecision,
              CPrecision OutPrecision>
    class TTransform;
    class CSourceOptions;

protected:
    ~CVideoToolkitInterface() = default;
};

// A block of pixels. Made only by CVideoToolkit::CImageImplementation::Create (directly, or through
// CFrame::CreateImage); created with count 0. Getters add no reference; GetData and the typed
// accessors return the buffer itself, which writers fill in place. A new image's pixels are not
// cleared (a recycled block still holds an earlier picture).
class CVideoToolkitInterface::CImage : public CCountableObject
{
public:
    virtual CImageFormat GetFormat() = 0;
    virtual CPrecision GetPrecision() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual void* GetData() = 0;
    // Typed views of the buffer: null unless the precision matches.
    virtual uint8_t* GetDataUInt8() = 0;
    virtual uint32_t* GetDataUInt32() = 0;
    virtual float* GetDataFloat() = 0;
    virtual CBlockAllocatorInterface* GetAllocator() = 0;
    // Converts to 8-bit channels for display, stretching the value range to 0..255. Only ppUInt8 is
    // a supported target. An 8-bit image returns itself (no copy, no reference); otherwise a new
    // image with count 0. Null on failure (logged); callers then have nothing to show.
    virtual CImage* Convert(CPrecision precision) = 0;
};

// The unit of work of the processing core: named slots, each holding one reference-counted object
// with its type identifier, plus the frame number. Not reference-counted: a local object that lives
// for the processing of one sample (or one preparation pass) and releases its slots when destroyed.
class CVideoToolkitInterface::CFrame
{
public:
    // The identifier under which images are stored.
    virtual const CObjectTypeId* GetImageTypeId() = 0;
    // The source's number of the sample; 0xFFFFFFFF for the preparation frame.
    virtual uint32_t GetFrameNumber() = 0;
    // A new image (count 0) from the frame's allocator, or null when memory is exhausted.
    virtual CImage* CreateImage(CImageFormat format, CPrecision precision, uint32_t width,
                                uint32_t height) = 0;
    // Stores (type, object) under name, replacing what was there. The frame adds a reference to the
    // new object before releasing the old one, so storing the same object again is safe.
    virtual void SetObject(const CString& name, const CObjectTypeId* type,
                           CCountableObject* object) = 0;
    virtual void SetImage(const CString& name, CImage* image) = 0;
    // Lookups never create a slot. GetObjectType: null for a missing slot. GetObject: the object
    // when the slot exists and holds that type, else null. No reference is added.
    virtual const CObjectTypeId* GetObjectType(const CString& name) = 0;
    virtual CCountableObject* GetObject(const CString& name, const CObjectTypeId* type) = 0;
    virtual CImage* GetImage(const CString& name) = 0;
    // Erases the slot and releases its object; false when there was no such slot.
    virtual bool RemoveObject(const CString& name) = 0;
    virtual CBlockAllocatorInterface* GetAllocator() = 0;

protected:
    ~CFrame() = default;
};

// One stage of the processing core. Runs on the worker thread only (Prepare on the opening thread
// before the worker starts).
class CVideoToolkitInterface::CFrameProcessor : public CCountableObject
{
public:
    virtual CString GetName() = 0;
    // Works on one frame of the running video; false drops the sample (logged by the core).
    virtual bool Process(CFrame& frame) = 0;
    // Dry run on the preparation frame when the pipeline opens: a processor that produces an image
    // creates it here so that later stages and the core see its format and size.
    virtual bool Prepare(CFrame& frame) = 0;
    // A hook forwarded to CTransformBase::Signal; the pipeline never calls it.
    virtual void Signal() = 0;
};

// What every transform answers, whichever way it works.
class CVideoToolkitInterface::CTransformBase : public CCountableObject
{
public:
    // tmSeparateOutput or tmInPlace: whether the transform works that way.
    virtual bool SupportsMode(int32_t mode) = 0;
    // The interface used for separate output (or null).
    virtual CTransform* GetSeparateOutputTransform() = 0;
    // The interface used for in-place work, or null.
    virtual CInPlaceTransform* GetInPlaceTransform() = 0;
    // Told once in the preparation pass.
    virtual void SetInputSize(uint32_t width, uint32_t height) = 0;
    // Hook without arguments; nothing in the pipeline calls it.
    virtual void Signal() = 0;
    virtual CString GetName() = 0;
    virtual CImageFormat GetInputFormat() = 0;
    virtual CImageFormat GetOutputFormat() = 0;
    virtual CPrecision GetInputPrecision() = 0;
    virtual CPrecision GetOutputPrecision() = 0;
    // Hooks that every transform here answers with false; nothing in the pipeline calls them.
    virtual bool Configure(uint32_t parameter, uint32_t value) = 0;
    virtual bool Configure(uint32_t parameter) = 0;
};

// A transform that writes a separate output image.
class CVideoToolkitInterface::CTransform : public CTransformBase
{
public:
    // Turns the input size into the output size.
    virtual void GetOutputSize(uint32_t& width, uint32_t& height) = 0;
    // The untyped entry used by the transform wrapper; sizes are in bytes.
    virtual bool Process(const void* input, size_t inputSize, void* output, size_t outputSize,
                         uint32_t frameNumber) = 0;
};

// A transform that works on its input buffer in place.
class CVideoToolkitInterface::CInPlaceTransform : public CTransformBase
{
public:
    virtual bool ProcessInPlace(void* buffer, size_t size, uint32_t frameNumber) = 0;
};

// A separate-output transform for fixed formats and precisions. A concrete transform supplies
// GetName and the typed Process (counts are in channels, not bytes), and overrides GetOutputSize
// when the output size differs from the input size.
template <
    CVideoToolkitInterface::CImageFormat InFormat, CVideoToolkitInterface::CImageFormat OutFormat,
    CVideoToolkitInterface::CPrecision InPrecision, CVideoToolkitInterface::CPrecision OutPrecision>
class CVideoToolkitInterface::TTransform : public CTransform
{
public:
    using InChannel = TChannel<InPrecision>;
    using OutChannel = TChannel<OutPrecision>;

    bool SupportsMode(int32_t mode) override { return mode == tmSeparateOutput; }
    CTransform* GetSeparateOutputTransform() override { return this; }
    CInPlaceTransform* GetInPlaceTransform() override { return nullptr; }
    void SetInputSize(uint32_t, uint32_t) override {}
    void Signal() override {}
    CImageFormat GetInputFormat() override { return InFormat; }
    CImageFormat GetOutputFormat() override { return OutFormat; }
    CPrecision GetInputPrecision() override { return InPrecision; }
    CPrecision GetOutputPrecision() override { return OutPrecision; }
    bool Configure(uint32_t, uint32_t) override { return false; }
    bool Configure(uint32_t) override { return false; }
    void GetOutputSize(uint32_t&, uint32_t&) override {}

    bool Process(const void* input, size_t inputSize, void* output, size_t outputSize,
                 uint32_t frameNumber) override
    {
        return Process(static_cast<const InChannel*>(input), inputSize / sizeof(InChannel),
                       static_cast<OutChannel*>(output), outputSize / sizeof(OutChannel),
                       frameNumber);
    }

    // The typed entry: inputCount and outputCount are numbers of channels.
    virtual bool Process(const InChannel* input, size_t inputCount, OutChannel* output,
                         size_t outputCount, uint32_t frameNumber) = 0;
};

// Options of a video source (count 0 when created). The concrete source checks the type at run
// time and falls back to its defaults for any other options object.
class CVideoToolkitInterface::CSourceOptions : public CCountableObject
{
};
