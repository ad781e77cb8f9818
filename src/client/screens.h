// Stand-in screens and chat state for the application core until the user
// interface modules provide them: the four Hud records, the chat input state
// and chat_add. When src/ui defines these, this file and screens.cpp go.
#pragma once

#include <cstdint>

#include "platform/window.h"

// The screens (bodies filled by the UI modules).
extern Hud hud_ingame;
extern Hud hud_serverlist;
extern Hud hud_settings;
extern Hud hud_controls;

// 0 closed, 1 global chat, 2 team chat.
extern int32_t chat_mode;
// What has been typed into the chat input (zero-terminated).
extern char chat_input[256];

// Adds a line to the message history (colour 0x00BBGGRR) and logs it at INFO.
void chat_add(const char* text, uint32_t color);
// Adds a line to the kill feed (colour 0x00BBGGRR).
void killfeed_add(const char* text, uint32_t color);
