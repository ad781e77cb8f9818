// SPDX-License-Identifier: GPL-3.0-or-later
// The C library's heap controls (glibc's mallopt and malloc_trim).
#include "base/heap.h"

#include <cstdlib> // brings the C library's feature macros (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void heap_use_one_arena() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void heap_give_back() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
