// SPDX-License-Identifier: GPL-3.0-or-later
// The client record: two records in one process share no state, whatever the
// packet handlers, the screens and the tool input do to one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "client/app.h"
#include "client/handlers.h"
#include "client/hud_ingame_tools.h"
#include "client/input.h"
#include "client/screens.h"
#include "client/tooluse.h"
#include "protocol/protocol.h"

namespace {

template <class P>
void feed(App& app, const P& packet) {
    protocol_dispatch(packet_handlers, P::id, protocol_payload(packet), app);
}

} // namespace

TEST(ClientRecord, TwoRecordsInOneProcessShareNoState) {
    auto a = std::make_unique<App>();
    auto b = std::make_unique<App>();

    feed(*a, PacketSetHP{40, 0, 0.0F, 0.0F, 0.0F});
    feed(*a, PacketChatMessage{255, 0, "only for a"});
    screen_change(*a, &screen_ingame);
    tooluse_queue(*a, ToolCommand{ToolCommandKind::WHEEL, false, 0, PaletteKey::UP, 1});

    EXPECT_EQ(a->game.local.health, 40);
    EXPECT_EQ(b->game.local.health, HEALTH_FULL);
    EXPECT_NE(std::strstr(a->chat.lines[0].text, "only for a"), nullptr);
    EXPECT_EQ(b->chat.lines[0].text[0], 0);
    EXPECT_EQ(a->screen, &screen_ingame);
    EXPECT_EQ(b->screen, nullptr);
    EXPECT_EQ(a->tools.commands.size(), 1u);
    EXPECT_TRUE(b->tools.commands.empty());
}
