// CAviSinkIface: the sink that writes the processed video to an AVI file. What the pipeline sees is
// the CSink contract; the file, the encoder and its threads stay behind it.
#pragma once

#include "shared/cstring.h"
#include "videotoolkit/videotoolkitaux.h"

class CAviSinkIface : public CVideoToolkitAux::CSink
{
public:
    // After Close: true when every picture delivered since the last Open was written and the file
    // was finished (trailer written, every byte on its way to the disk). When not, reason gets what
    // failed first and how many of the delivered pictures were written. False while open.
    virtual bool IsFileComplete(CString& reason) = 0;
};
