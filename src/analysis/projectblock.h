// The analysis settings of the desktop program and their block in project files.
//
// The block ("Kelvora" in the project) is versioned: a 32-bit version, the settings as 32-bit
// integers, whether an area was placed and its centre as two doubles (fractions of the picture).
// A reader takes only a block of a version it knows with every value inside its range, so a
// damaged project never puts impossible settings into the analyser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CAnalysisSettings
{
    // Area of interest in percent of the picture; left and top as the analyser reports them.
    int32_t areaWidth = 10;
    int32_t areaHeight = 10;
    int32_t areaLeft = 50;
    int32_t areaTop = 50;
    // Graphs: width and height in percent, location codes 1-10 (10 hides the graph).
    int32_t signalWidth = 30;
    int32_t signalHeight = 28;
    int32_t signalLocation = 1;
    int32_t spectrumWidth = 30;
    int32_t spectrumHeight = 28;
    int32_t spectrumLocation = 4;
    int32_t progressWidth = 30;
    int32_t progressHeight = 28;
    int32_t progressLocation = 7;
    int32_t fontSize = 14;
    int32_t frameRate = 25;
    int32_t transparency = 7;
    // The centre of the placed area (fractions of the picture); only meaningful when placed.
    bool areaPlaced = false;
    double areaCentreX = 0.5;
    double areaCentreY = 0.5;
};

namespace AnalysisRanges {
inline constexpr int32_t kAreaMin = 5, kAreaMax = 30;
inline constexpr int32_t kGraphMin = 10, kGraphMax = 100;
inline constexpr int32_t kLocationMin = 1, kLocationMax = 10;
inline constexpr int32_t kFrameRateMin = 10, kFrameRateMax = 30;
inline constexpr int32_t kTransparencyMin = 1, kTransparencyMax = 10;
inline constexpr int32_t kFontMin = 5, kFontMax = 30;
} // namespace AnalysisRanges

namespace ProjectBlock {
inline constexpr uint32_t kVersion = 1;
// The block of the settings (the area's left and top are not stored: the centre is).
std::vector<uint8_t> Write(const CAnalysisSettings& settings);
// False (settings untouched) for a block of another version, a short or long block, or a value
// outside its range.
bool Read(const uint8_t* data, size_t size, CAnalysisSettings& settings);
} // namespace ProjectBlock
