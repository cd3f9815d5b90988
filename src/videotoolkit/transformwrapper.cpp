/*
 * Turns a transform into a frame processor. Prepare checks that the input slot's image matches the
 * transform's input format and precision, and passes the input size to the transform. For a
 * separate-output transform it also creates the output image in the output slot. Process either
 * works in place on the input image's buffer or writes into a newly created output image, which it
 * then stores in the output slot. Buffer sizes handed to the transform come from
 * ComputeBufferSize. A null transform makes both Prepare and Process fail.
 */
#include "videotoolkit/transformwrapper.h"

#include "shared/trace.h"
#include "videotoolkit/image.h"

using CVI = CVideoToolkitInterface;

CVideoToolkit::CTransformWrapper::CTransformWrapper(const CString& inputSlot,
                                                    const CString& outputSlot,
                                                    CTransform* transform)
    : m_inputSlot(inputSlot), m_outputSlot(outputSlot), m_transform(transform)
{
    if (m_transform)
        m_transform->AddRef();
}

CVideoToolkit::CTransformWrapper::~CTransformWrapper()
{
    if (m_transform)
        m_transform->Release();
}

CString CVideoToolkit::CTransformWrapper::GetName()
{
    // A null transform gives just " Wrapper".
    return (m_transform ? m_transform->GetName() : CString()) + " Wrapper";
}

void CVideoToolkit::CTransformWrapper::Signal()
{
    if (m_transform)
        m_transform->Signal();
}

bool CVideoToolkit::CTransformWrapper::Prepare(CFrame& frame)
{
    KV_CHECK(m_transform != nullptr, return false);
    CVI::CImage* image = frame.GetImage(m_inputSlot);
    if (!image) {
        KV_ERROR("Missing image slot `" << m_outputSlot.c_str() << "'.");
        return false;
    }
    if (image->GetFormat() != m_transform->GetInputFormat() ||
        image->GetPrecision() != m_transform->GetInputPrecision()) {
        KV_ERROR("Invalit image format in `" << m_outputSlot.c_str() << "'.");
        return false;
    }
    // The input size is handed over before any output size is asked for, here or in Process.
    m_transform->SetInputSize(image->GetWidth(), image->GetHeight());

    // Process tests tmInPlace first, so a transform that supports both modes gets an output image
    // here but runs in place there.
    if (m_transform->SupportsMode(CVI::tmSeparateOutput)) {
        CTransform* separate = m_transform->GetSeparateOutputTransform();
        KV_CHECK(separate != nullptr, return false);
        uint32_t width = image->GetWidth();
        uint32_t height = image->GetHeight();
        // width and height start as the input size and are rewritten in place with the output
        // size.
        separate->GetOutputSize(width, height);
        CVI::CImage* output = frame.CreateImage(m_transform->GetOutputFormat(),
                                                m_transform->GetOutputPrecision(), width, height);
        if (!output)
            return false; // logged by the image factory
        frame.SetImage(m_outputSlot, output);
        if (frame.GetImage(m_outputSlot) != output) {
            // The frame could not store it and so holds no reference: free it here.
            output->AddRef();
            output->Release();
            return false;
        }
    }
    return true;
}

bool CVideoToolkit::CTransformWrapper::Process(CFrame& frame)
{
    KV_CHECK(m_transform != nullptr, return false);
    CVI::CImage* imageIn = frame.GetImage(m_inputSlot);
    KV_CHECK(imageIn != NULL, return false);

    // This is the byte size worked out from the image's format, precision and size; the allocation
    // itself is not consulted.
    const size_t inputSize = size_t(CImageImplementation::ComputeBufferSize(
        imageIn->GetFormat(), imageIn->GetPrecision(), imageIn->GetWidth(), imageIn->GetHeight()));

    if (m_transform->SupportsMode(CVI::tmInPlace)) {
        CVI::CInPlaceTransform* inPlace = m_transform->GetInPlaceTransform();
        KV_CHECK(inPlace != nullptr, return false);
        return inPlace->ProcessInPlace(imageIn->GetData(), inputSize, frame.GetFrameNumber());
    }

    CTransform* separate = m_transform->GetSeparateOutputTransform();
    KV_CHECK(separate != nullptr, return false);
    uint32_t width = imageIn->GetWidth();
    uint32_t height = imageIn->GetHeight();
    separate->GetOutputSize(width, height);
    const CVI::CImageFormat outFormat = m_transform->GetOutputFormat();
    const CVI::CPrecision outPrecision = m_transform->GetOutputPrecision();
    CVI::CImage* imageOut = frame.CreateImage(outFormat, outPrecision, width, height);
    if (!imageOut)
        return false; // out of memory, logged by the image factory: the sample is skipped
    // This reference keeps the image alive through SetImage. If the frame keeps the image, its own
    // reference remains after the Release below. If the frame does not keep it, or the transform
    // fails, that Release frees it.
    imageOut->AddRef();
    const size_t outputSize =
        size_t(CImageImplementation::ComputeBufferSize(outFormat, outPrecision, width, height));

    const bool ok = separate->Process(imageIn->GetData(), inputSize, imageOut->GetData(),
                                      outputSize, frame.GetFrameNumber());
    bool stored = false;
    if (ok) {
        frame.SetImage(m_outputSlot, imageOut);
        // A successful transform still fails the sample when the frame did not keep the output
        // image.
        stored = frame.GetImage(m_outputSlot) == imageOut;
    }
    imageOut->Release();
    return stored;
}
