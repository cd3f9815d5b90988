/*
 * Builds a CRegExp and compiles the pattern; on a bad pattern it logs the pattern and error text
 * and returns null.
 */
#include "shared/regiface.h"

#include "shared/trace.h"

CRegExpPtr CreateRegExp(const char* pattern, uint32_t flags)
{
    CRegExpPtr regExp(new CRegExp);
    if (!regExp->Compile(pattern, flags)) {
        KV_ERROR("Spatne zadany regularni vyraz '" << (pattern ? pattern : "")
                                                   << "': " << regExp->GetErrorText());
        return nullptr;
    }
    return regExp;
}
