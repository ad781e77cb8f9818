// SPDX-License-Identifier: GPL-3.0-or-later
// Settings screen: `screen_settings`, every entry of the settings registry with a
// widget chosen by its type and limits, help popups, and "Apply changes",
// which makes the edited copy live and writes config.ini. The widget choices
// and value rules below are pure and tested without a window.
#pragma once

#include <cstdint>
#include <string>

#include "base/config.h"
#include "client/screen.h"

struct App;

extern Screen screen_settings;

enum class SettingWidget {
    Check,       // int 0..1: check box
    Preset,      // int with presets: slider over the preset indices
    Count,       // int without an upper bound: number field, step 1
    IntSlider,   // other int: slider min..max
    FloatNumber, // float without an upper bound: number field, step 0.1
    FloatSlider, // other float: slider min..max
    Text,        // text box of max + 1 bytes
};

inline constexpr int32_t SETTINGS_UNBOUNDED = 2147483647;

SettingWidget settings_widget(const SettingEntry& e);

// Index of the largest preset not above `value` (0 when all are above).
int settings_preset_index(const SettingEntry& e, int32_t value);
// The preset at the rounded slider index (clamped to the presets).
int32_t settings_preset_at(const SettingEntry& e, float index);
// The preset's text as preset_format writes it (64-byte buffer), or the plain number.
std::string settings_preset_text(const SettingEntry& e, int index);
// A typed or dragged count: rounded, 0 when not positive.
int32_t settings_count_value(float typed);
// A typed or dragged float of an unbounded entry: raised to min when below it.
float settings_float_number_value(const SettingEntry& e, float typed);

// "Apply changes": the edited copy becomes live; multisample hint, window
// size, swap interval, full screen or centred window (when a window exists),
// listener gain (when sound is available), the models released so that they
// are built again with the new settings, then config.ini is written. False
// when config.ini could not be written.
bool settings_apply(App& app);
