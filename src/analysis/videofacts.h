// Facts about a video file that a study records beside its results: the file's SHA-256, so that
// a result can be tied to the exact recording, and whether its frames are evenly spaced in time,
// which the analysis takes for granted.
#pragma once

#include <string>

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; empty, with the reason in
// why, when the file cannot be read.
std::string FileSha256(const std::string& path, std::string& why);

struct CFrameTiming
{
    bool known = false;    // false: the file's timestamps could not be read
    bool variable = false; // the frames are not evenly spaced
    long frames = 0;       // video packets with a timestamp
};

// Reads the timestamps of the first video stream's packets (no decoding) and calls the timing
// variable when more than 1 % of the intervals between consecutive frames (and at least two) stray
// more than 10 % from their median: dropped or doubled frames count, as they shift the frames
// after them just the same.
CFrameTiming ProbeFrameTiming(const std::string& path);
