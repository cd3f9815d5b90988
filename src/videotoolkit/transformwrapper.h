// CVideoToolkit::CTransformWrapper: makes a transform a frame processor that reads its input image
// from one slot of the frame and writes the result into another (or works in place in the input
// slot when the transform supports it).
#pragma once

#include "videotoolkit/videotoolkit.h"

class CVideoToolkit::CTransformWrapper final : public CVideoToolkitInterface::CFrameProcessor
{
public:
    using CFrame = CVideoToolkitInterface::CFrame;
    using CTransform = CVideoToolkitInterface::CTransform;

    // Holds one reference to the transform.
    CTransformWrapper(const CString& inputSlot, const CString& outputSlot, CTransform* transform);
    ~CTransformWrapper() override;

    // The transform's name followed by " Wrapper".
    CString GetName() override;
    bool Process(CFrame& frame) override;
    bool Prepare(CFrame& frame) override;
    void Signal() override;

    const CString& GetInputSlot() const { return m_inputSlot; }
    const CString& GetOutputSlot() const { return m_outputSlot; }
    CTransform* GetTransform() const { return m_transform; }

private:
    const CString m_inputSlot;
    const CString m_outputSlot;
    CTransform* const m_transform; // one reference
};
