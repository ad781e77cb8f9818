// SPDX-License-Identifier: GPL-3.0-or-later
// Bot path finding on maps built in code: level walks, steps and ledges taken
// as the movement step can, walls gone around or dug through, water kept out
// of, drops no deeper than a safe fall, and the node limit's partial path.
#include <cstdlib>

#include "bot_fixture.h"

using namespace bot_test;

namespace {

struct PathCase {
    const char* name;
    std::function<void(Terrain&)> shape; // changes to the plain
    BotPathLimits limits;
    bool complete;
    bool jumps;
    bool digs;
    int last_z; // ground of the last place; -1: not checked
};

// The start and goal of every case: twenty columns apart along x on the plain.
constexpr int SX = 150, SY = 200, GX = 170, GY = 200;

BotPathLimits no_dig() {
    BotPathLimits l;
    l.dig = false;
    return l;
}

// A closed square of wall `height` cells high around the goal.
void ring(Terrain& t, int height) {
    int top = PLAIN - height;
    t.block(GX - 5, GY - 5, GX + 5, GY - 5, top, PLAIN - 1);
    t.block(GX - 5, GY + 5, GX + 5, GY + 5, top, PLAIN - 1);
    t.block(GX - 5, GY - 5, GX - 5, GY + 5, top, PLAIN - 1);
    t.block(GX + 5, GY - 5, GX + 5, GY + 5, top, PLAIN - 1);
}

void expect_moves_follow_the_map(const BotPath& path, const Map& map) {
    BotWaypoint at{SX, SY, PLAIN};
    for(const BotWaypoint& w : path.points) {
        EXPECT_LE(std::abs(w.x - at.x), 1);
        EXPECT_LE(std::abs(w.y - at.y), 1);
        EXPECT_LE(w.z - at.z, BOTPATH_DROP_MAX) << "a drop deeper than a safe fall";
        if(w.move != BotMove::Dig) {
            EXPECT_TRUE(botpath_can_stand(botpath_column(map, w.x, w.y), w.z)) << w.x << "," << w.y << "," << w.z;
        }
        at = w;
    }
}

} // namespace

TEST(BotPath, MovesAcrossTheShapesOfTheMap) {
    const std::vector<PathCase> cases = {
        {"level ground", [](Terrain&) {}, {}, true, false, false, PLAIN},
        {"a step of one block",
         [](Terrain& t) { t.block(160, 128, 383, 383, PLAIN - 1, PLAIN - 1); },
         {},
         true,
         false,
         false,
         PLAIN - 1},
        {"a ledge of two blocks is jumped",
         [](Terrain& t) { t.block(160, 128, 383, 383, PLAIN - 2, PLAIN - 1); },
         {},
         true,
         true,
         false,
         PLAIN - 2},
        {"a wall with a way round",
         [](Terrain& t) { t.block(160, 190, 160, 210, PLAIN - 6, PLAIN - 1); },
         {},
         true,
         false,
         false,
         PLAIN},
        {"a closed ring is dug through", [](Terrain& t) { ring(t, 6); }, {}, true, false, true, PLAIN},
        {"a closed ring without digging", [](Terrain& t) { ring(t, 6); }, no_dig(), false, false, false, -1},
        {"a cliff too deep to drop",
         [](Terrain& t) {
             t = Terrain{};
             t.ground(128, 128, 159, 383, PLAIN);
             t.ground(160, 128, 383, 383, PLAIN + 10);
         },
         {},
         false,
         false,
         false,
         -1},
    };
    for(const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        Terrain t = plain();
        c.shape(t);
        Map map;
        t.build(map);
        BotPathScratch scratch;
        BotPath path = botpath_find(map, {SX, SY, PLAIN}, GX, GY, c.limits, scratch);
        EXPECT_EQ(path.complete, c.complete);
        bool jumps = false, digs = false;
        for(const BotWaypoint& w : path.points) {
            jumps |= w.move == BotMove::Jump;
            digs |= w.move == BotMove::Dig;
        }
        EXPECT_EQ(jumps, c.jumps);
        EXPECT_EQ(digs, c.digs);
        expect_moves_follow_the_map(path, map);
        if(c.complete) {
            ASSERT_FALSE(path.points.empty());
            EXPECT_EQ(path.points.back().x, GX);
            EXPECT_EQ(path.points.back().y, GY);
            EXPECT_EQ(path.points.back().z, c.last_z);
        }
        mapstore_free(map);
    }
}

// Low land two cells above the bottom layer with a channel of water across
// the way and a land bridge a few columns aside: the bridge is taken.
TEST(BotPath, KeepsOutOfWaterWhereLandLeadsThere) {
    Terrain t;
    t.ground(128, 128, 383, 383, MAP_DEPTH - 2);
    for(int y = 128; y <= 383; y++)
        for(int x = 158; x <= 162; x++)
            if(y != 204 && y != 205)
                t.columns[size_t(y) * MAP_WIDTH + x] = uint64_t(1) << 63;
    Map map;
    t.build(map);
    BotPathScratch scratch;
    BotPath path = botpath_find(map, {SX, SY, MAP_DEPTH - 2}, GX, GY, {}, scratch);
    EXPECT_TRUE(path.complete);
    for(const BotWaypoint& w : path.points)
        EXPECT_NE(w.z, MAP_DEPTH - 1) << "through the water at " << w.x << "," << w.y;
    // With the bridge gone the water is crossed: in, and out with a jump.
    for(int x = 158; x <= 162; x++)
        for(int y : {204, 205})
            mapstore_remove(map, x, y, MAP_DEPTH - 2);
    path = botpath_find(map, {SX, SY, MAP_DEPTH - 2}, GX, GY, {}, scratch);
    EXPECT_TRUE(path.complete);
    bool waded = false, jumped = false;
    for(const BotWaypoint& w : path.points) {
        waded |= w.z == MAP_DEPTH - 1;
        jumped |= w.move == BotMove::Jump;
    }
    EXPECT_TRUE(waded);
    EXPECT_TRUE(jumped);
    EXPECT_EQ(botpath_stand(map, 160, 200, 60), MAP_DEPTH - 1);
    mapstore_free(map);
}

// Out of nodes before the goal: the path leads to the place nearest to it,
// and a search from there goes on.
TEST(BotPath, NodeLimitGivesAPartialPathTowardTheGoal) {
    Terrain t = plain();
    Map map;
    t.build(map);
    BotPathScratch scratch;
    BotPathLimits limits;
    limits.node_limit = 40;
    BotPath path = botpath_find(map, {SX, SY, PLAIN}, 370, SY, limits, scratch);
    EXPECT_FALSE(path.complete);
    EXPECT_LE(path.expanded, 40);
    ASSERT_FALSE(path.points.empty());
    EXPECT_GT(path.points.back().x, SX + 20);
    BotPath on = botpath_find(map, path.points.back(), 370, SY, limits, scratch);
    ASSERT_FALSE(on.points.empty());
    EXPECT_GT(on.points.back().x, path.points.back().x);
    // Already at the goal: nothing to walk; a goal radius counts.
    EXPECT_TRUE(botpath_find(map, {SX, SY, PLAIN}, SX, SY, {}, scratch).points.empty());
    limits.goal_radius = 3;
    limits.node_limit = BOTPATH_NODE_LIMIT;
    BotPath near = botpath_find(map, {SX, SY, PLAIN}, GX, GY, limits, scratch);
    EXPECT_TRUE(near.complete);
    ASSERT_FALSE(near.points.empty());
    EXPECT_EQ(near.points.back().x, GX - 3);
    mapstore_free(map);
}

// Standing places: a column with room for the body, the nearest to the feet.
TEST(BotPath, StandingPlacesNeedRoomForTheBody) {
    Terrain t = plain();
    t.block(200, 200, 200, 200, PLAIN - 10, PLAIN - 8); // a slab with room under and over it
    t.block(201, 200, 201, 200, PLAIN - 2, PLAIN - 1);  // a ledge without room between
    t.block(201, 200, 201, 200, PLAIN - 5, PLAIN - 4);
    Map map;
    t.build(map);
    EXPECT_EQ(botpath_stand(map, 200, 200, PLAIN), PLAIN);
    EXPECT_EQ(botpath_stand(map, 200, 200, PLAIN - 10), PLAIN - 10);
    EXPECT_EQ(botpath_stand(map, 201, 200, PLAIN), PLAIN - 5);
    EXPECT_EQ(botpath_stand(map, 10, 10, PLAIN), MAP_DEPTH - 1); // the bottom layer alone
    EXPECT_FALSE(botpath_stand(map, -1, 10, PLAIN));
    EXPECT_FALSE(botpath_can_stand(botpath_column(map, 201, 200), PLAIN - 2));
    mapstore_free(map);
}
