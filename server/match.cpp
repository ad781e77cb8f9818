// korvid-server match: objectives, rounds and the rotation (not yet built).
#include "server/match.h"

#include "server/server.h"

void server_match_update(Server&, double) {}
void server_match_release(Server&, ServerPlayer&) {}
void server_match_end_round(Server&, int) {}
bool server_match_change_map(Server&, int) {
    return false;
}
int server_rotation_find(const Server&, const std::string&) {
    return -1;
}
std::vector<std::string> server_rotation_names(const Server& server) {
    return {server.map.name};
}
void server_rotation_expand(std::vector<RotationEntry>&) {}
