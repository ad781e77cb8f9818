// SPDX-License-Identifier: GPL-3.0-or-later
// Frame timing state shared with the screens.
#include "client/frame.h"

int32_t fps = 0;
