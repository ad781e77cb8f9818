// Stand-in screens and chat state for the application core until the user
// interface modules provide them: the four Hud records, the chat input state
// and chat_add. When src/ui defines these, this file and screens.cpp go.
#pragma once

#include <cstdint>

#include "client/chat.h"
#include "client/hud_ingame.h"
#include "platform/window.h"

// The screens (bodies filled by the UI modules).
extern Hud hud_serverlist;
extern Hud hud_settings;
extern Hud hud_controls;

// The in-game screen (hud_ingame) and the chat (chat_add, killfeed_add) are
// client/hud_ingame.h and client/chat.h, included above.
