// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, player models: head, torsos, arms, legs and the dead body.
// Sizes and pivots are those of the players' hit boxes (scale 0.1), so that
// what is drawn is what a shot hits. The shirt, sleeves and cap carry the
// team colour. Axes: +x the figure's left, +y forward, z up.
#include "model_palette.h"
#include "models.h"

using namespace palette;

Kv6Model model_player_head() {
    Sculpt s = sculpt_create(6, 6, 6);
    sculpt_box(s, 0, 0, 0, 5, 5, 5, SKIN);
    sculpt_box(s, 0, 0, 3, 5, 1, 4, HAIR); // back of the head
    sculpt_box(s, 0, 0, 3, 0, 4, 4, HAIR); // sides
    sculpt_box(s, 5, 0, 3, 5, 4, 4, HAIR);
    sculpt_box(s, 0, 0, 5, 5, 5, 5, TEAM); // cap
    sculpt_box(s, 1, 5, 4, 4, 5, 4, TEAM); // its brim over the eyes
    sculpt_set(s, 1, 5, 3, EYE);
    sculpt_set(s, 4, 5, 3, EYE);
    sculpt_box(s, 2, 5, 1, 3, 5, 1, SKIN_SHADE); // mouth
    sculpt_box(s, 1, 0, 0, 4, 4, 0, SKIN_SHADE); // under the chin, toward the neck
    sculpt_grain(s, 5, 1);
    return sculpt_to_kv6(s, 2.5F, 2.5F, 0.5F);
}

// Belt, buckle and a bandolier across the chest of a torso of height h whose
// front is at y = front.
static void player_torso_gear(Sculpt& s, int front, int belt_z) {
    sculpt_paint(s, 0, 0, belt_z, 7, 7, belt_z + 1, BELT);
    sculpt_paint(s, 3, front, belt_z, 4, front, belt_z + 1, BRASS);
}

Kv6Model model_player_torso() {
    Sculpt s = sculpt_create(8, 4, 9);
    sculpt_box(s, 0, 0, 1, 7, 3, 8, TEAM);
    sculpt_box(s, 0, 0, 0, 7, 3, 0, TROUSERS); // hips
    player_torso_gear(s, 3, 1);
    // Bandolier from the left shoulder to the right hip, front and back.
    for(int z = 3; z <= 8; z++) {
        int x = z - 1;
        sculpt_paint(s, x, 3, z, x, 3, z, BELT);
        sculpt_paint(s, x, 0, z, x, 0, z, BELT);
    }
    sculpt_box(s, 3, 3, 8, 4, 3, 8, SKIN); // neck opening
    sculpt_grain(s, 4, 2);
    return sculpt_to_kv6(s, 3.5F, 1.5F, 9.5F);
}

Kv6Model model_player_torso_crouch() {
    // Leaning forward: the shoulders over the front, the hips at the back.
    Sculpt s = sculpt_create(8, 8, 7);
    for(int z = 0; z <= 6; z++) {
        int y0 = (z * 4 + 3) / 6;
        sculpt_box(s, 0, y0, z, 7, y0 + 3, z, TEAM);
    }
    sculpt_paint(s, 0, 0, 0, 7, 7, 0, TROUSERS);
    player_torso_gear(s, 3, 1);
    sculpt_paint(s, 3, 7, 6, 4, 7, 6, SKIN);
    sculpt_grain(s, 4, 3);
    return sculpt_to_kv6(s, 3.5F, 6.5F, 6.5F);
}

Kv6Model model_player_arms() {
    // Left arm straight forward along the top (x 9..11), right arm rising from
    // the elbow to the hand that holds the tool (x 0..1), both hands in front.
    Sculpt s = sculpt_create(12, 14, 6);
    sculpt_box(s, 9, 0, 4, 11, 6, 5, TEAM);
    sculpt_box(s, 9, 7, 4, 11, 11, 5, SKIN);
    sculpt_box(s, 9, 12, 4, 11, 13, 5, SKIN_SHADE);
    for(int y = 5; y <= 13; y++) {
        int z = (y - 5) / 2;
        int32_t c = y <= 8 ? TEAM : (y >= 12 ? SKIN_SHADE : SKIN);
        sculpt_box(s, 0, y, z, 1, y, z + 1, c);
    }
    sculpt_grain(s, 4, 4);
    return sculpt_to_kv6(s, 5.5F, 4.25F, 5.5F);
}

Kv6Model model_player_leg() {
    Sculpt s = sculpt_create(3, 5, 12);
    sculpt_box(s, 0, 0, 3, 2, 2, 11, TROUSERS);
    sculpt_box(s, 0, 2, 6, 2, 2, 7, TROUSERS_SHADE); // knee
    sculpt_box(s, 0, 0, 0, 2, 2, 2, BOOT);
    sculpt_box(s, 0, 3, 0, 2, 4, 1, BOOT); // toe
    sculpt_grain(s, 4, 5);
    return sculpt_to_kv6(s, 1.0F, 1.5F, 12.0F);
}

Kv6Model model_player_leg_crouch() {
    // Thigh forward at the top, shin down at the front, boot at the bottom.
    Sculpt s = sculpt_create(3, 7, 8);
    sculpt_box(s, 0, 0, 5, 2, 6, 7, TROUSERS);
    sculpt_box(s, 0, 4, 2, 2, 6, 4, TROUSERS);
    sculpt_box(s, 0, 6, 5, 2, 6, 6, TROUSERS_SHADE); // knee
    sculpt_box(s, 0, 4, 0, 2, 6, 1, BOOT);
    sculpt_grain(s, 4, 6);
    return sculpt_to_kv6(s, 1.0F, 1.5F, 7.0F);
}

Kv6Model model_player_dead() {
    // Lying on the back, head toward +y, face up.
    Sculpt s = sculpt_create(10, 27, 5);
    sculpt_box(s, 1, 2, 0, 3, 11, 2, TROUSERS);
    sculpt_box(s, 6, 2, 0, 8, 11, 2, TROUSERS);
    sculpt_box(s, 1, 0, 0, 3, 1, 3, BOOT);
    sculpt_box(s, 6, 0, 0, 8, 1, 3, BOOT);
    sculpt_box(s, 1, 12, 0, 8, 20, 3, TEAM);
    sculpt_paint(s, 1, 12, 0, 8, 13, 3, BELT);
    sculpt_paint(s, 4, 12, 3, 5, 13, 3, BRASS);
    sculpt_box(s, 0, 14, 0, 0, 20, 1, TEAM); // arms along the sides
    sculpt_box(s, 9, 14, 0, 9, 20, 1, TEAM);
    sculpt_box(s, 0, 11, 0, 0, 13, 1, SKIN);
    sculpt_box(s, 9, 11, 0, 9, 13, 1, SKIN);
    sculpt_box(s, 2, 21, 0, 7, 26, 4, SKIN);
    sculpt_box(s, 2, 25, 0, 7, 26, 2, HAIR);
    sculpt_box(s, 2, 26, 0, 7, 26, 4, TEAM); // the cap, pushed back
    sculpt_set(s, 3, 23, 4, EYE);
    sculpt_set(s, 6, 23, 4, EYE);
    sculpt_grain(s, 4, 7);
    return sculpt_to_kv6(s, 5.0F, 13.5F, 2.5F);
}
