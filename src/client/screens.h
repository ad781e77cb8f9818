// SPDX-License-Identifier: GPL-3.0-or-later
// The client's four screens in one include: the in-game screen with its chat
// (hud_ingame.h, chat.h), the server browser (serverlist.h), the settings and
// the controls screens. The window layer switches between them (screen_change).
#pragma once

#include "client/chat.h"
#include "client/controls_screen.h"
#include "client/hud_ingame.h"
#include "client/screen.h"
#include "client/serverlist.h"
#include "client/settings_screen.h"
