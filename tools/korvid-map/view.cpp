// korvid-map view: one rendered frame of a map (placeholder until the renderer provides it).
#include <cstdio>

#include "commands.h"

int korvidmap_view(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "view: not available\n");
    return 1;
}
