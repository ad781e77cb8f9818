// SPDX-License-Identifier: GPL-3.0-or-later
// Who is drawn how: first person for the local player behind a first-person
// camera and for the followed player, a body otherwise, the dead as bodies
// (the local one hidden under the death camera); and the pose input's team,
// crouch and intel values.
#include <gtest/gtest.h>

#include "client/gamestate.h"
#include "client/playerview.h"
#include "sim/camera.h"

namespace {

// Each row sets up one player and one camera around local id 0. Neighbouring rows differ in
// little, so a failing row points to the condition that decides: life, team, the camera mode or
// the followed id.
TEST(PlayerView, LookByCameraModeFollowAndLife) {
    struct Case {
        const char* what;
        uint8_t id;
        int32_t mode;
        bool follow;
        int32_t follow_id;
        bool alive;
        int8_t team;
        PlayerLook look;
    };
    const Case cases[] = {
        {"local, first person", 0, CAMERAMODE_FPS, false, 0, true, 0, PlayerLook::FIRST_PERSON},
        {"local, free spectator", 0, CAMERAMODE_SPECTATOR, false, 0, true, 0, PlayerLook::BODY},
        {"other, first person", 1, CAMERAMODE_FPS, false, 0, true, 1, PlayerLook::BODY},
        {"followed in spectator", 1, CAMERAMODE_SPECTATOR, true, 1, true, 1, PlayerLook::FIRST_PERSON},
        {"followed in follow mode", 1, CAMERAMODE_FOLLOW, true, 1, true, 1, PlayerLook::FIRST_PERSON},
        {"not the followed one", 2, CAMERAMODE_SPECTATOR, true, 1, true, 1, PlayerLook::BODY},
        {"dead other", 1, CAMERAMODE_FPS, false, 0, false, 1, PlayerLook::DEAD},
        {"dead local, death camera", 0, CAMERAMODE_DEATH, false, 0, false, 0, PlayerLook::HIDDEN},
        {"dead local, spectator", 0, CAMERAMODE_SPECTATOR, false, 0, false, 0, PlayerLook::DEAD},
        {"spectator team", 1, CAMERAMODE_FPS, false, 0, true, -1, PlayerLook::HIDDEN},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so no slot from an earlier row is still connected.
        Players players;
        players.local_player_id = 0;
        Player& p = players.slot[c.id];
        p.connected = 1;
        p.alive = c.alive;
        p.team = c.team;
        Camera camera;
        camera.mode = c.mode;
        camera.follow = c.follow;
        camera.follow_id = c.follow_id;
        EXPECT_EQ(playerview_look(players, c.id, camera), c.look);
    }
    // Nothing is connected here, while each row above connected its player, so this is the one
    // check of an unused slot.
    Players players;
    Camera camera;
    EXPECT_EQ(playerview_look(players, 7, camera), PlayerLook::HIDDEN) << "an empty slot";
}

// Player 3 is on team 1 and carries the intel of team 0, so mixing up the carrier's team with the
// intel's would show.
TEST(PlayerView, PoseInputCarriesTeamCrouchToolAndTheIntelOnTheBack) {
    Players players;
    players.local_player_id = 0;
    Player& p = players.slot[3];
    p.connected = p.alive = 1;
    p.team = 1;
    p.held_tool = TOOL_BLOCK;
    p.input_keys = INPUT_CROUCH;
    p.eye = {10, 20, 30};
    GameState game;
    game.mode = GAME_MODE_CTF;
    // The flag bit and the carrier id are both set. The expected result 0 is a real team index and
    // does not mean that nothing is carried.
    game.ctf.intel_flags = 1;      // team 0's intel carried ...
    game.ctf.intel[0].carrier = 3; // ... by player 3
    Camera camera;
    const PlayerPoseInput in = playerview_pose_input(players, 3, game, camera, 5.0F);
    EXPECT_EQ(in.team, 1);
    EXPECT_TRUE(in.crouching);
    EXPECT_EQ(in.tool, HeldTool::Block);
    EXPECT_FALSE(in.local);
    EXPECT_EQ(in.eye[1], 20.0F);
    EXPECT_EQ(in.carried_intel, 0) << "team 0's intel";
    // p refers to the slot itself, so the next call sees the change, while in keeps its old
    // values. The team is stored unsigned in the pose, where -1 becomes 255.
    p.team = -1;
    EXPECT_EQ(playerview_pose_input(players, 3, game, camera, 5.0F).team, 255);
}

} // namespace
