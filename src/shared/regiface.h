// The factory through which the program compiles its regular expressions.
#pragma once

#include "shared/regexp.h"

#include <cstdint>

// Creates a CRegExp and compiles pattern with flags (RegExpFlag bits; the video source passes
// rfIgnoreCase | rfDotAll). A bad pattern is reported to the trace log as one Error line and gives
// null, so the caller treats the pattern as matching nothing.
CRegExpPtr CreateRegExp(const char* pattern, uint32_t flags);
