// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, models: the colours the model sculptors share, picked to
// match the HUD pictures (olive grenade, brass and red shells, light grey block).
#pragma once

#include <cstdint>

#include "sculpt.h"

namespace palette {
inline constexpr int32_t TEAM = SCULPT_TEAM; // takes the colour of the player's team
inline constexpr int32_t SKIN = 0xE0AC7E;
inline constexpr int32_t SKIN_SHADE = 0xC68B5E;
inline constexpr int32_t HAIR = 0x4A3222;
inline constexpr int32_t EYE = 0x1E2430;
inline constexpr int32_t TROUSERS = 0x3C4350;
inline constexpr int32_t TROUSERS_SHADE = 0x30363F;
inline constexpr int32_t BOOT = 0x2E2620;
inline constexpr int32_t BELT = 0x5A3F26;
inline constexpr int32_t METAL = 0x3A3F47;
inline constexpr int32_t METAL_LIGHT = 0x6C737D;
inline constexpr int32_t STEEL = 0xA8B0BA;
inline constexpr int32_t WOOD = 0x8A5A30;
inline constexpr int32_t WOOD_DARK = 0x6B4424;
inline constexpr int32_t BRASS = 0xE0B860;
inline constexpr int32_t BRASS_DARK = 0xB88C3A;
inline constexpr int32_t SHELL_RED = 0xC83030;
inline constexpr int32_t OLIVE = 0x5C7A2E;
inline constexpr int32_t OLIVE_DARK = 0x435A20;
inline constexpr int32_t WHITE = 0xE8ECF0;
inline constexpr int32_t GREY = 0xA0A6AE;
inline constexpr int32_t SHADOW = 0x2A2E36;
inline constexpr int32_t TRACER_HEAD = 0xFFF6C8;
inline constexpr int32_t TRACER_MID = 0xFFC850;
inline constexpr int32_t TRACER_TAIL = 0xE07A28;
} // namespace palette
