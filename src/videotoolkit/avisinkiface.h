// CAviSinkIface: the sink that writes the processed video to an AVI file. What the pipeline sees is
// the CSink contract; the file, the encoder and its threads stay behind it.
#pragma once

#include "videotoolkit/videotoolkitaux.h"

class CAviSinkIface : public CVideoToolkitAux::CSink
{
};
