/*
 * Turns CAnalysisSettings into a versioned byte block and back, with every stored value
 * range-checked on the way in. Write and Read both walk the one table kFields, so the integers sit
 * in the block in table order, followed by the placed flag and the two centre doubles. Read fills
 * a copy and assigns it to the caller only once every value has passed, so a rejected block leaves
 * the caller's settings as they were.
 */
#include "analysis/projectblock.h"

#include "shared/bytevector.h"

#include <cmath>

namespace ProjectBlock {

namespace {

// The stored integers in their order, each with its range.
struct CField
{
    // A pointer to member lets the same table serve both writing and reading, naming the field
    // once.
    int32_t CAnalysisSettings::*member;
    int32_t minimum;
    int32_t maximum;
};

using namespace AnalysisRanges;
// The order of this table is the byte order of the block: reordering or inserting an entry makes
// blocks already saved read into the wrong members.
constexpr CField kFields[] = {
    {&CAnalysisSettings::areaWidth, kAreaMin, kAreaMax},
    {&CAnalysisSettings::areaHeight, kAreaMin, kAreaMax},
    {&CAnalysisSettings::signalWidth, kGraphMin, kGraphMax},
    {&CAnalysisSettings::signalHeight, kGraphMin, kGraphMax},
    {&CAnalysisSettings::signalLocation, kLocationMin, kLocationMax},
    {&CAnalysisSettings::spectrumWidth, kGraphMin, kGraphMax},
    {&CAnalysisSettings::spectrumHeight, kGraphMin, kGraphMax},
    {&CAnalysisSettings::spectrumLocation, kLocationMin, kLocationMax},
    {&CAnalysisSettings::progressWidth, kGraphMin, kGraphMax},
    {&CAnalysisSettings::progressHeight, kGraphMin, kGraphMax},
    {&CAnalysisSettings::progressLocation, kLocationMin, kLocationMax},
    {&CAnalysisSettings::fontSize, kFontMin, kFontMax},
    // The analysis runs at the video's own rate, which may lie outside what the editor offers.
    {&CAnalysisSettings::frameRate, 1, 255},
    {&CAnalysisSettings::transparency, kTransparencyMin, kTransparencyMax},
};

} // namespace

std::vector<uint8_t> Write(const CAnalysisSettings& settings)
{
    ByteVector bytes;
    CByteWriter writer(bytes);
    writer.WriteU32(kVersion);
    for (const CField& field : kFields)
        writer.WriteI32(settings.*field.member);
    writer.WriteBool(settings.areaPlaced);
    writer.WriteDouble(settings.areaCentreX);
    writer.WriteDouble(settings.areaCentreY);
    return bytes;
}

bool Read(const uint8_t* data, size_t size, CAnalysisSettings& settings)
{
    CByteReader reader(data, size);
    uint32_t version = 0;
    if (!reader.ReadU32(version) || version != kVersion)
        return false;
    // Starting from the caller's settings keeps areaLeft and areaTop, which the block does not
    // hold, at their current values.
    CAnalysisSettings read = settings;
    for (const CField& field : kFields) {
        int32_t value = 0;
        if (!reader.ReadI32(value) || value < field.minimum || value > field.maximum)
            return false;
        read.*field.member = value;
    }
    // AtEnd rejects a block with trailing bytes, so a block longer than this version's layout
    // fails as a short one does.
    if (!reader.ReadBool(read.areaPlaced) || !reader.ReadDouble(read.areaCentreX) ||
        !reader.ReadDouble(read.areaCentreY) || !reader.AtEnd())
        return false;
    // A NaN centre fails isfinite; the range check then limits centres to fractions of the picture
    // from 0 to 1.
    for (double centre : {read.areaCentreX, read.areaCentreY})
        if (!std::isfinite(centre) || centre < 0.0 || centre > 1.0)
            return false;
    settings = read;
    return true;
}

} // namespace ProjectBlock
