// SPDX-License-Identifier: GPL-3.0-or-later
// Asset generator, item models: intel, tent, guns, spade, block, grenade,
// tracers and shell casings. Held tools point along +y from their pivot at
// the hand; tracers and casings lie along +y as they are drawn along their
// direction of flight.
#include "model_palette.h"
#include "models.h"

using namespace palette;

Kv6Model model_intel() {
    // A briefcase in the team's colour with a metal handle and brass latches.
    Sculpt s = sculpt_create(8, 4, 8);
    sculpt_box(s, 0, 0, 0, 7, 3, 5, TEAM);
    sculpt_box(s, 0, 0, 0, 7, 3, 0, GREY); // base trim
    sculpt_box(s, 2, 1, 6, 5, 2, 7, METAL);
    sculpt_box(s, 3, 1, 6, 4, 2, 6, SCULPT_EMPTY); // the hand hole
    sculpt_box(s, 1, 3, 4, 1, 3, 5, BRASS);
    sculpt_box(s, 6, 3, 4, 6, 3, 5, BRASS);
    sculpt_box(s, 1, 0, 4, 1, 0, 5, BRASS);
    sculpt_box(s, 6, 0, 4, 6, 0, 5, BRASS);
    return sculpt_to_kv6(s, 4.0F, 2.0F, 0.0F);
}

Kv6Model model_tent() {
    // A ridge tent in the team's colour, a dark entrance at the front and a
    // white pennant on a pole above the ridge.
    Sculpt s = sculpt_create(12, 12, 10);
    for(int z = 0; z <= 7; z++) {
        int half = 6 - (z * 6 + 7) / 8;
        sculpt_box(s, 6 - half - 1, 0, z, 5 + half + 1, 11, z, TEAM);
    }
    for(int z = 0; z <= 3; z++) // entrance: a dark triangle in the front face
        sculpt_box(s, 5 - (3 - z) / 2, 11, z, 6 + (3 - z) / 2, 11, z, SHADOW);
    sculpt_box(s, 5, 5, 8, 6, 6, 9, WOOD);
    sculpt_box(s, 7, 5, 8, 9, 6, 9, WHITE);
    sculpt_box(s, 0, 0, 0, 11, 0, 0, GREY); // ground rope along the back
    return sculpt_to_kv6(s, 6.0F, 6.0F, 0.0F);
}

Kv6Model model_semi() {
    // A scoped rifle: wooden stock and handguard, metal receiver and barrel.
    Sculpt s = sculpt_create(3, 36, 9);
    for(int y = 0; y <= 9; y++) // stock, rising toward the receiver
        sculpt_box(s, 0, y, 2 + (9 - y) / 5, 2, y, 6, WOOD);
    sculpt_box(s, 0, 9, 1, 2, 11, 3, WOOD_DARK); // grip
    sculpt_box(s, 0, 10, 4, 2, 20, 6, METAL);
    sculpt_box(s, 1, 14, 1, 1, 16, 3, METAL); // magazine
    sculpt_box(s, 0, 20, 4, 2, 27, 5, WOOD);
    sculpt_box(s, 1, 21, 6, 1, 35, 6, METAL_LIGHT); // barrel
    sculpt_box(s, 1, 12, 7, 1, 18, 8, METAL);       // scope
    sculpt_box(s, 1, 12, 8, 1, 12, 8, STEEL);
    sculpt_box(s, 1, 34, 7, 1, 34, 7, METAL); // front sight
    sculpt_grain(s, 3, 11);
    return sculpt_to_kv6(s, 1.5F, 11.0F, 4.5F);
}

Kv6Model model_smg() {
    // A compact gun: wire stock, boxy metal body, long magazine under it.
    Sculpt s = sculpt_create(3, 26, 8);
    sculpt_box(s, 1, 0, 3, 1, 5, 3, METAL_LIGHT);
    sculpt_box(s, 1, 0, 4, 1, 0, 6, METAL_LIGHT);
    sculpt_box(s, 1, 0, 6, 1, 5, 6, METAL_LIGHT);
    sculpt_box(s, 0, 5, 3, 2, 18, 6, METAL);
    sculpt_box(s, 0, 6, 0, 2, 8, 2, WOOD_DARK); // grip
    sculpt_box(s, 1, 11, 0, 1, 13, 2, METAL);   // magazine
    sculpt_box(s, 1, 19, 5, 1, 25, 5, METAL_LIGHT);
    sculpt_box(s, 1, 24, 6, 1, 24, 6, METAL);
    sculpt_box(s, 1, 10, 7, 1, 14, 7, STEEL); // sight rail
    sculpt_grain(s, 3, 12);
    return sculpt_to_kv6(s, 1.5F, 8.0F, 4.5F);
}

Kv6Model model_shotgun() {
    // Pump shotgun: wooden stock and pump, two-voxel barrel, red shell holder.
    Sculpt s = sculpt_create(3, 34, 7);
    for(int y = 0; y <= 9; y++)
        sculpt_box(s, 0, y, 1 + (9 - y) / 4, 2, y, 5, WOOD);
    sculpt_box(s, 0, 8, 0, 2, 10, 2, WOOD_DARK);
    sculpt_box(s, 0, 10, 3, 2, 16, 5, METAL);
    sculpt_box(s, 2, 11, 3, 2, 14, 3, SHELL_RED); // shells on the side
    sculpt_box(s, 1, 16, 4, 1, 33, 5, METAL_LIGHT);
    sculpt_box(s, 0, 18, 2, 2, 23, 3, WOOD); // pump
    sculpt_box(s, 1, 32, 6, 1, 32, 6, STEEL);
    sculpt_grain(s, 3, 13);
    return sculpt_to_kv6(s, 1.5F, 10.0F, 4.0F);
}

Kv6Model model_spade() {
    // Wooden handle with a T grip, a metal collar and a pointed steel blade.
    Sculpt s = sculpt_create(7, 30, 3);
    sculpt_box(s, 1, 0, 1, 5, 0, 1, WOOD_DARK);
    sculpt_box(s, 3, 0, 1, 3, 20, 1, WOOD);
    sculpt_box(s, 2, 19, 0, 4, 21, 2, METAL);
    for(int y = 21; y <= 29; y++) {
        int half = y < 27 ? 3 : 3 - (y - 26);
        sculpt_box(s, 3 - half, y, 1, 3 + half, y, 1, STEEL);
        sculpt_set(s, 3 - half, y, 2, STEEL); // the blade's raised edges
        sculpt_set(s, 3 + half, y, 2, STEEL);
    }
    sculpt_grain(s, 4, 14);
    return sculpt_to_kv6(s, 3.5F, 4.0F, 1.5F);
}

Kv6Model model_block() {
    // Drawn in the colour the player picked: the voxels only need to exist.
    Sculpt s = sculpt_create(8, 8, 8);
    sculpt_box(s, 0, 0, 0, 7, 7, 7, WHITE);
    return sculpt_to_kv6(s, 4.0F, 4.0F, 4.0F);
}

Kv6Model model_grenade() {
    // An olive pineapple grenade with a metal fuse, lever and a brass ring.
    Sculpt s = sculpt_create(8, 8, 11);
    sculpt_ellipsoid(s, 4, 4, 4.5F, 3.8F, 3.8F, 4.5F, OLIVE);
    for(int z : {2, 4, 6})
        sculpt_paint(s, 0, 0, z, 7, 7, z, OLIVE_DARK);
    sculpt_paint(s, 3, 0, 0, 4, 7, 8, OLIVE_DARK);
    sculpt_box(s, 3, 3, 8, 4, 4, 9, METAL);
    sculpt_box(s, 3, 5, 5, 4, 5, 9, METAL_LIGHT); // lever
    sculpt_box(s, 1, 3, 10, 2, 4, 10, BRASS);     // ring
    sculpt_box(s, 1, 3, 9, 1, 4, 9, BRASS);
    sculpt_grain(s, 4, 15);
    return sculpt_to_kv6(s, 4.0F, 4.0F, 4.5F);
}

// A streak of light along y with a bright head at the front (pivot).
static Kv6Model tracer_streak(int length) {
    Sculpt s = sculpt_create(2, length, 2);
    for(int y = 0; y < length; y++) {
        int32_t c = y >= length - 3 ? TRACER_HEAD : (y >= length / 3 ? TRACER_MID : TRACER_TAIL);
        sculpt_box(s, 0, y, 0, 1, y, 1, c);
    }
    return sculpt_to_kv6(s, 1.0F, static_cast<float>(length), 1.0F);
}

Kv6Model model_semi_tracer() {
    return tracer_streak(24);
}
Kv6Model model_smg_tracer() {
    return tracer_streak(18);
}
Kv6Model model_shotgun_tracer() {
    return tracer_streak(10);
}

// A round case along y: base (y = 0) in `base`, body in `body`, an open
// dark mouth at the far end.
static Kv6Model casing(int diameter, int length, int base_length, int32_t base, int32_t body) {
    Sculpt s = sculpt_create(diameter, length, diameter);
    float c = diameter / 2.0F, r = diameter / 2.0F + 0.2F;
    sculpt_cylinder_y(s, c, c, r, 0, base_length - 1, base);
    sculpt_cylinder_y(s, c, c, r - 0.01F, base_length, length - 1, body);
    sculpt_cylinder_y(s, c, c, r - 1.2F, length - 1, length - 1, SHADOW);
    return sculpt_to_kv6(s, c, length / 2.0F, c);
}

Kv6Model model_semi_casing() {
    return casing(4, 12, 2, BRASS_DARK, BRASS);
}
Kv6Model model_smg_casing() {
    return casing(4, 8, 2, BRASS_DARK, BRASS);
}
Kv6Model model_shotgun_casing() {
    return casing(6, 14, 4, BRASS, SHELL_RED);
}
