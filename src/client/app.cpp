// The client's composition root records.
#include "client/app.h"

#include "world/map.h"

World& app_world() {
    // Destroyed at exit after the exit handler joined every thread that reads it.
    static World world;
    return world;
}
