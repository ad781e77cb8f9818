// korvid-server bots (not yet built).
#include "server/bots.h"

#include "server/server.h"

void server_bots_start(Server&, int) {}
bool server_bots_add(Server&, int8_t) {
    return false;
}
bool server_bots_remove(Server&) {
    return false;
}
void server_bots_update(Server&, double) {}
