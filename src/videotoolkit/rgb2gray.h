// CRGB2GrayTransform: turns a pfRGBX or pfRGB image into a pfGray image of the same size and
// precision by averaging the three colour channels with equal weights (so the channel order does
// not matter). The toolkit inserts one where a transform wants gray input after a colour one.
#pragma once

#include "videotoolkit/videotoolkitinterface.h"

template <CVideoToolkitInterface::CImageFormat InFormat,
          CVideoToolkitInterface::CPrecision Precision>
class CRGB2GrayTransform final
    : public CVideoToolkitInterface::TTransform<InFormat, CVideoToolkitInterface::pfGray, Precision,
                                                Precision>
{
    static_assert(InFormat == CVideoToolkitInterface::pfRGBX ||
                  InFormat == CVideoToolkitInterface::pfRGB);

public:
    using Base = CVideoToolkitInterface::TTransform<InFormat, CVideoToolkitInterface::pfGray,
                                                    Precision, Precision>;
    using Base::Process;
    using typename Base::InChannel;
    using typename Base::OutChannel;

    // "RGB to grayscale".
    CString GetName() override;
    // Writes one gray value per input pixel; never writes more than outputCount values (a larger
    // input is logged and converted only as far as the output reaches).
    bool Process(const InChannel* input, size_t inputCount, OutChannel* output, size_t outputCount,
                 uint32_t frameNumber) override;
};

extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGBX,
                                         CVideoToolkitInterface::ppUInt8>;
extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGBX,
                                         CVideoToolkitInterface::ppUInt32>;
extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGBX,
                                         CVideoToolkitInterface::ppFloat>;
extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGB,
                                         CVideoToolkitInterface::ppUInt8>;
extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGB,
                                         CVideoToolkitInterface::ppUInt32>;
extern template class CRGB2GrayTransform<CVideoToolkitInterface::pfRGB,
                                         CVideoToolkitInterface::ppFloat>;

// A new converter (count 0) for pfRGBX or pfRGB input of this precision. Null for an unknown
// precision; null with "Unknown format." logged for any other format.
CVideoToolkitInterface::CTransform*
CreateRGB2GrayTransform(CVideoToolkitInterface::CImageFormat inputFormat,
                        CVideoToolkitInterface::CPrecision precision);
