/*
 * Holds the number kinds: each entry has empty format flags and a precision of 6, so each kind's
 * text comes out alike through TNumberToString.
 */
#include "shared/utils.h"

const NumberKind g_NumberKinds[kNumberKindCount] = {
    {"Generic number", "Any number which is not one of those specified bellow.", {}, 6},
    {"Angle", "Angle in degrees ranging from -180 to 180 degrees.", {}, 6},
    {"Factor", "Factor in percent ranging from 0 to infinity or -infinity to infinity.", {}, 6},
    {"Fraction", "Unit fraction shown in percent ranging from 0 to 100.", {}, 6},
    {"Distance", "Distance in meters ranging from -infinity to infinity.", {}, 6},
};
