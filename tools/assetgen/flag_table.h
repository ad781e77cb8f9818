// SPDX-License-Identifier: GPL-3.0-or-later
// Flag table: one simplified drawing per country code of the server
// browser's flag atlas, in atlas cell order.
#pragma once

#include <span>

struct FlagDesign {
    const char* code;
    // Drawing steps separated by ';' (see flags.cpp for the step names).
    // Coordinates are fractions of the flag's width (x) and height (y);
    // radii and thicknesses are fractions of its height. Colours are
    // RRGGBB or one palette letter (w white, k black).
    const char* steps;
};

// Every code in ascending byte order; cell i of the atlas is entry i.
std::span<const FlagDesign> flag_table();
