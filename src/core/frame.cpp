// Frame timing state shared with the screens.
#include "core/frame.h"

int32_t fps = 0;
