// 16-byte identifiers: sequential (time-based) UUIDs, the nil UUID and their string form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Platform {

using Uuid = std::array<uint8_t, 16>;

// A time-based UUID: successive calls give increasing, unique values.
Uuid CreateSequentialUuid();
inline Uuid NilUuid()
{
    return Uuid{};
}
bool IsNilUuid(const Uuid& uuid);

// Lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string UuidToString(const Uuid& uuid);
// Parses the form above; false (and uuid untouched) when the text is not a UUID.
bool UuidFromString(const std::string& text, Uuid& uuid);

} // namespace Platform
