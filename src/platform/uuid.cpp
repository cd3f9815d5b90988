/*
 * Thin wrappers over libuuid that work on the 16-byte Uuid array.
 */
#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace Platform {

Uuid CreateSequentialUuid()
{
    Uuid result;
    uuid_generate_time(result.data());
    return result;
}

bool IsNilUuid(const Uuid& uuid)
{
    return uuid_is_null(uuid.data()) != 0;
}

std::string UuidToString(const Uuid& uuid)
{
    // The unparsed form has 36 characters plus the terminator.
    char text[37];
    uuid_unparse_lower(uuid.data(), text);
    return text;
}

bool UuidFromString(const std::string& text, Uuid& uuid)
{
    Uuid parsed;
    // Parsing goes into a temporary, so the caller's uuid changes only on success.
    if (uuid_parse(text.c_str(), parsed.data()) != 0)
        return false;
    uuid = parsed;
    return true;
}

} // namespace Platform
