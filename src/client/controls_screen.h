// SPDX-License-Identifier: GPL-3.0-or-later
// Controls screen: `screen_controls`, every configurable key binding grouped by
// category under collapsible headers, a reset per changed binding and key
// capture: the clicked binding takes the next key pressed. Every change is
// written to config.ini at once. The capture rules are pure and tested
// without a window.
#pragma once

#include <span>

#include "base/config.h"
#include "client/screen.h"

extern Screen screen_controls;

// The binding that awaits a key: an index into key_bindings, or -1.
struct ControlsState {
    int awaiting = -1;
    int taken_key = -1; // the key a binding just took: its release does nothing else
};

// A click on a binding's key button: it awaits a key, or stops awaiting if it already did.
void controls_click(ControlsState& state, int index);

// A key event while a binding may await a key: the binding takes the key and
// stops waiting; true when a binding changed (the caller saves). Unknown keys
// (negative codes) leave the binding waiting and change nothing.
bool controls_take_key(ControlsState& state, std::span<KeyBinding> bindings, int key);

// Sets the binding back to its default key; true when it changed.
bool controls_reset(KeyBinding& binding);
