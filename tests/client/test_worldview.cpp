// SPDX-License-Identifier: GPL-3.0-or-later
// The build cursor's cells: shown only to a living local player in first
// person holding the block tool, not sprinting, for a target within reach;
// the whole line while dragging with the secondary button, red beyond the
// blocks in hand.
#include <gtest/gtest.h>

#include "client/effects.h"
#include "client/weapons.h"
#include "client/worldview.h"
#include "sim/camera.h"
#include "world/map.h"

namespace {

TEST(WorldView, BuildCursorCells) {
    World world;
    map_init(world);
    for(int y = 1; y <= 8; y++)
        map_set_block(world, 100, y, 110, 0x00808080);
    Players players;
    Player& me = players.slot[0];
    me.connected = me.alive = 1;
    me.team = 0;
    Camera camera;
    camera.mode = CAMERAMODE_FPS;
    camera.pos[0] = 100.5F;
    camera.pos[1] = 5.5F;
    camera.pos[2] = 107.5F;
    camera.rx = 1.5707964F;
    camera.ry = 0;
    ToolUse tools;
    Effects fx;
    WorldViewRecords r;
    r.effects = &fx;
    r.world = &world;
    r.camera = &camera;
    r.tools = &tools;
    r.players = &players;
    r.blocks = 2;
    r.first_person = true;
    struct Case {
        const char* what;
        uint8_t tool;
        uint8_t keys;
        float camera_z;
        size_t cells;
    };
    const Case cases[] = {
        {"block tool, wall in reach", TOOL_BLOCK, 0, 107.5F, 1},
        {"sprinting", TOOL_BLOCK, INPUT_SPRINT, 107.5F, 0},
        {"gun held", TOOL_GUN, 0, 107.5F, 0},
        {"wall out of reach", TOOL_BLOCK, 0, 103.5F, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        me.held_tool = c.tool;
        me.input_keys = c.keys;
        camera.pos[2] = c.camera_z;
        EXPECT_EQ(worldview_cursor_cells(r).size(), c.cells);
    }
    me.held_tool = TOOL_BLOCK;
    me.input_keys = 0;
    camera.pos[2] = 107.5F;
    r.first_person = false;
    EXPECT_TRUE(worldview_cursor_cells(r).empty()) << "not in first person";
    r.first_person = true;

    // Dragging a line of 4 cells down the wall face with 2 blocks in hand.
    tools.line.dragging = true;
    tools.line.start = {100, 5, 109};
    camera.rx = 2.2F;
    me.input_buttons = BUTTON_SECONDARY;
    const std::vector<CursorCell> line = worldview_cursor_cells(r);
    ASSERT_GT(line.size(), 2u);
    EXPECT_FALSE(line[0].red);
    EXPECT_FALSE(line[1].red);
    EXPECT_TRUE(line[2].red) << "beyond the blocks in hand";
    me.input_buttons = 0;
    EXPECT_EQ(worldview_cursor_cells(r).size(), 1u) << "released: the target alone";
}

} // namespace
