// The three-state value of the user's command settings and of the property model's choices.
#pragma once

#include <cstdint>

// Stored as a 32-bit value in profiles: 0 no, 1 yes, 2 automatic (the owner's default stands).
enum CTriState : uint32_t
{
    tsNo = 0,
    tsYes = 1,
    tsAutomatic = 2,
};
