// CVideoToolkit: the pipeline object. The classes that implement the pipeline's interfaces are
// nested in it; each is defined in its own header:
//   CImageImplementation  image.h           CFrame           frame.h
//   CSampleQueue          samplequeue.h     CTransformWrapper transformwrapper.h
//   CProcessingCore       processingcore.h
#pragma once

#include "videotoolkit/videotoolkitaux.h"

class CVideoToolkit
{
public:
    class CImageImplementation;
    class CFrame;
    class CSampleQueue;
    class CTransformWrapper;
    class CProcessingCore;
};
