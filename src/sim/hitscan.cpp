// SPDX-License-Identifier: GPL-3.0-or-later
// Hit detection: cell walk, body poses and boxes, shot traces and the aim target.
#include "sim/hitscan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sim/mat4.h"

namespace {

// Walks a ray through the map's cells, tests it against the posed boxes of players, and keeps
// whichever lies nearest. weapon_hitscan takes the first solid cell from block_trace, then passes
// each eligible player through player_hit_test, which poses six boxes, and player_hit_part, which
// reduces them to one part. ray_box measures both cells and body boxes in world units along the
// ray, so the distances compare directly. Players and map are read and not changed; the pose
// depends on the caller's `now`, which must share a clock with the players' own time fields.
constexpr float PI = 3.14159265F;
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
// Keeps the float to int32_t conversion in floor_i defined and the error products of the walk
// within int64_t.
constexpr float COORD_LIMIT = 1.0e5F; // larger inputs are not a ray through the map

// Height has no upper bound, so a ray may start or climb above the map and still come down into
// it.
bool cell_outside(Cell c) {
    return c.x < 0 || c.x > 511 || c.z < 0 || c.z > 511 || c.y < 0;
}

// Rounds down rather than towards zero: -0.5 becomes cell -1, which is outside, and not cell 0.
int32_t floor_i(float v) {
    return static_cast<int32_t>(std::floor(v));
}

bool cell_solid(const WorldQuery& w, Cell c) {
    return world_solid_game(w, c.x, c.y, c.z);
}

// One axis of the walk. `error` is the distance from the start to the next cell border, multiplied
// by the spans of the other two axes. That puts the three axes on a common scale without dividing
// by a span.
struct Axis {
    int32_t step;
    float weight;
    float error;
};

// The border ahead is c + 1 when going up and c when going down. From 2.25 in cell 2 the error is
// 0.75 * weight upwards and -0.25 * weight downwards.
Axis make_axis(int32_t c, int32_t e, float start, float weight) {
    Axis a{c < e ? 1 : (c > e ? -1 : 0), weight, 0.0F};
    a.error = (static_cast<float>(c) + (a.step == 1 ? 1.0F : 0.0F) - start) * weight;
    return a;
}

// A zero span would zero the weights of the other two axes and lose their order, so 1 stands in
// for it.
float span(float start, float end) {
    return end == start ? 1.0F : end - start;
}

// Drops the sign, which depends on direction, and the fraction, so errors of 7.2 and 7.9 count as
// equal and fall under the tie rule.
int64_t trunc_abs(float v) {
    return std::llabs(static_cast<int64_t>(v));
}

// Which axis the walk steps next: equal errors go to y before x and to z before both.
int choose_axis(const std::array<Axis, 3>& a) {
    const int64_t ax = trunc_abs(a[0].error), ay = trunc_abs(a[1].error), az = trunc_abs(a[2].error);
    if(a[0].step != 0 && (a[1].step == 0 || ax < ay) && (a[2].step == 0 || ax < az))
        return 0;
    if(a[1].step != 0 && (a[2].step == 0 || ay < az))
        return 1;
    // While at least one axis moves, z is reached here only if it moves too: with z still, one of
    // the tests above succeeds.
    return 2;
}

} // namespace

// `dir` need not have unit length, but the walk then covers 128 times its length instead of 128
// blocks. The distance to the cell is not returned; ray_cell_distance gives it.
std::optional<BlockTraceResult> block_trace(const WorldQuery& world, Vec3 start, Vec3 dir, TraceMode mode) {
    const Vec3 e = start + dir * 128.0F;
    if(!vec3_finite(start) || !vec3_finite(e))
        return std::nullopt;
    // Must come before the floor_i calls, since converting a float outside the int32_t range is
    // undefined.
    for(float v : {start.x, start.y, start.z, e.x, e.y, e.z}) {
        if(std::fabs(v) > COORD_LIMIT)
            return std::nullopt;
    }
    Cell c{floor_i(start.x), floor_i(start.y), floor_i(start.z)};
    const Cell end{floor_i(e.x), floor_i(e.y), floor_i(e.z)};
    const float dx = span(start.x, e.x), dy = span(start.y, e.y), dz = span(start.z, e.z);
    std::array<Axis, 3> axes = {make_axis(c.x, end.x, start.x, dy * dz), make_axis(c.y, end.y, start.y, dx * dz),
                                make_axis(c.z, end.z, start.z, dx * dy)};
    // A start outside gives nothing at once, even if the ray would enter the map further on.
    if(cell_outside(c))
        return std::nullopt;
    // With no earlier cell, a solid start is returned in FIRST_SOLID mode with `previous` equal to
    // `cell`.
    Cell prev = c;
    bool prev_solid = cell_solid(world, c);
    // A walk that reaches the end cell takes exactly this many steps; one that
    // has not by then stepped past it on some axis and never will.
    const int64_t max_steps =
        std::llabs(int64_t{end.x} - c.x) + std::llabs(int64_t{end.y} - c.y) + std::llabs(int64_t{end.z} - c.z);
    for(int64_t n = 0;; ++n) {
        const bool solid = n == 0 ? prev_solid : cell_solid(world, c);
        if(mode == TraceMode::FIRST_SOLID && solid)
            return BlockTraceResult{c, prev};
        // Needs a step from air into solid, so a walk that starts inside solid cells must leave
        // them first. The result is the air cell, with the solid one in `previous`.
        if(mode == TraceMode::BUILD && solid && !prev_solid)
            return BlockTraceResult{prev, c};
        // Comes after the solid tests so that the end cell is examined as well.
        if(c == end || n >= max_steps)
            return std::nullopt;
        const int k = choose_axis(axes);
        prev = c;
        prev_solid = solid;
        Axis& a = axes[static_cast<size_t>(k)];
        (k == 0 ? c.x : (k == 1 ? c.y : c.z)) += a.step;
        // Moves on to the next border: 0.75 * weight becomes 1.75 * weight, and -0.25 * weight
        // becomes -1.25 * weight.
        a.error += static_cast<float>(a.step) * a.weight;
        if(cell_outside(c))
            return std::nullopt;
    }
}

namespace {

// A box in model voxels with z up. The pivot is the point, measured from the box's low corner,
// that lands on the origin of the pose matrix; it may lie outside the box.
struct BoxDef {
    Vec3 pivot;
    Vec3 size;
};
constexpr float BOX_SCALE = 0.1F;
constexpr BoxDef BOX_HEAD{{2.5F, 2.5F, 0.5F}, {6, 6, 6}};
// Along the height this spans (0 - 9.5) * 0.1 = -0.95 to (9 - 9.5) * 0.1 = -0.05, so the torso
// hangs just below the anchor.
constexpr BoxDef BOX_TORSO{{3.5F, 1.5F, 9.5F}, {8, 4, 9}};
constexpr BoxDef BOX_TORSO_CROUCH{{3.5F, 6.5F, 6.5F}, {8, 8, 7}};
// Pivot and size are both 12 in height, which puts the origin at the top of the leg, where the
// swing turns it.
constexpr BoxDef BOX_LEG{{1, 1.5F, 12}, {3, 5, 12}};
constexpr BoxDef BOX_LEG_CROUCH{{1, 1.5F, 7}, {3, 7, 8}};
constexpr BoxDef BOX_ARMS_1{{-3.5F, 4.25F, 1.5F}, {3, 14, 2}};
constexpr BoxDef BOX_ARMS_2{{5.5F, -0.5F, 5.5F}, {2, 9, 6}};

// "Face" a vector: heading about y, then pitch about z; then the models' quarter turn.
void face_and_turn(Mat4& m, Vec3 v) {
    const Vec3 n = vec3_normalize_or(v, {1, 0, 0});
    // A positive turn about y takes x towards -z, hence the minus: for n = (0, 0, 1) the turn is
    // -90 degrees and x ends up on +z.
    mat4_rotate(m, 1, -std::atan2(n.z, n.x));
    // The clamp guards asin against a component that rounding has pushed just past 1, which would
    // give NaN.
    if(n.y != 0.0F)
        mat4_rotate(m, 2, std::asin(std::clamp(n.y, -1.0F, 1.0F)));
    // Applied to the model first, as the last operation; it makes the model's own z axis point
    // along `v`.
    mat4_rotate(m, 1, PI / 2.0F);
}

// Slab test in the box's frame (model voxel axes with z up map to render x, z, y).
std::optional<float> ray_box(const Mat4& model, const BoxDef& box, float scale, Vec3 origin, Vec3 dir) {
    // In the model's frame the box is aligned to the axes. The direction is not normalised again,
    // so t means the same along the ray in both frames, even with a scaled head.
    const Mat4 inv = mat4_inverse_affine(model);
    const Vec3 o = mat4_point(inv, origin);
    const Vec3 d = mat4_direction(inv, dir);
    const Vec3 lo{-box.pivot.x * scale, -box.pivot.z * scale, -box.pivot.y * scale};
    const Vec3 hi{(box.size.x - box.pivot.x) * scale, (box.size.z - box.pivot.z) * scale,
                  (box.size.y - box.pivot.y) * scale};
    float t_near = -FLOAT_MAX, t_far = FLOAT_MAX;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
    for(int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces cannot be divided by; it misses unless its origin
        // lies between them.
        if(ds[i] == 0.0F) {
            if(os[i] < los[i] || os[i] > his[i])
                return std::nullopt;
            continue;
        }
        float t1 = (los[i] - os[i]) / ds[i], t2 = (his[i] - os[i]) / ds[i];
        if(t1 > t2)
            std::swap(t1, t2);
        t_near = std::max(t_near, t1);
        t_far = std::min(t_far, t2);
    }
    // An origin inside the box gives distance 0. A box wholly behind has a negative t_far and
    // fails the next test.
    const float t = std::max(t_near, 0.0F);
    if(!(t < t_far))
        return std::nullopt;
    return t * vec3_length(dir); // distance along the ray in the world
}

float frac(float v) {
    return v - std::floor(v);
}

float degrees(float d) {
    return d / 180.0F * PI;
}

// A miss leaves the distance at its initial 0, so a distance may be read only where its hit flag
// is set.
void test_box(PlayerHitTest& r, HitBox which, const Mat4& m, const BoxDef& box, Vec3 origin, Vec3 dir) {
    if(const auto d = ray_box(m, box, BOX_SCALE, origin, dir)) {
        r.hit[static_cast<size_t>(which)] = true;
        r.distance[static_cast<size_t>(which)] = *d;
    }
}

// The walking swing of both legs (degrees about x and about z for the first leg).
SwingAngles leg_swing(const Player& p, float now) {
    // Looking straight up or down leaves no horizontal heading to split the velocity by, so the
    // legs hang still.
    const float hl = std::hypot(p.orientation.x, p.orientation.z);
    if(!(hl > 0.0F) || !std::isfinite(hl))
        return {};
    const float ox = p.orientation.x / hl, oz = p.orientation.z / hl;
    const float sf = p.velocity.x * ox + p.velocity.z * oz;
    // Sideways speed divides by the facing's x; facing straight along z gives no sideways swing.
    const float ss = ox != 0.0F ? (p.velocity.z - sf * oz) / ox : 0.0F;
    const float period = (p.input_keys & INPUT_SPRINT) ? 0.3846154F : 0.5F;
    // Runs from -1 at the last swing time to 1 one period later; 0.125 s into a 0.5 s period it is
    // -0.5. It is not clamped after that.
    float w = 2.0F * (now - p.last_leg_swing_time) / period - 1.0F;
    if(!p.leg_swing)
        w = -w;
    SwingAngles a{4.0F * sf * w * 45.0F, 4.0F * ss * w * 45.0F};
    if(!std::isfinite(a.x) || !std::isfinite(a.y))
        return {};
    return a;
}

} // namespace

// The zero pivot puts the cube from the cell's low corner to one block beyond it on each axis; an
// origin inside gives 0.
std::optional<float> ray_cell_distance(Cell cell, Vec3 origin, Vec3 dir) {
    Mat4 m;
    mat4_translate(m, {static_cast<float>(cell.x), static_cast<float>(cell.y), static_cast<float>(cell.z)});
    constexpr BoxDef UNIT{{0, 0, 0}, {1, 1, 1}};
    return ray_box(m, UNIT, 1.0F, origin, dir);
}

SwingAngles player_swing_angles(const Player& p, float now, bool local_first_person) {
    if(p.held_tool != TOOL_SPADE)
        return {};
    const float e = now - p.item_use_time;
    if(local_first_person) {
        // Falls from 90 degrees at the start through 45 at 0.1 s.
        if(p.item_use_kind == 1 && e <= 0.2F)
            return {(1.0F - frac(5.0F * e)) * 90.0F, 0.0F};
        if(p.item_use_kind == 2 && e <= 1.0F) {
            // Rises to the held pose: at 0.2 s x is 30 and y is -11.25 degrees.
            if(e <= 0.4F)
                return {60.0F - (1.0F - frac(2.5F * e)) * 60.0F, -e / 0.4F * 22.5F};
            if(e <= 0.7F)
                return {60.0F, -22.5F};
            return {(1.0F - frac((e - 0.7F) / 0.3F)) * 60.0F, (e - 0.7F) / 0.4F * 22.5F - 22.5F};
        }
        return {};
    }
    float p_ = 0.0F;
    // Others' swings repeat while a button is held: every 0.4 s for the primary, every 2 s for the
    // secondary. The primary wins when both are down.
    if(p.input_buttons & BUTTON_PRIMARY)
        p_ = frac(2.5F * e);
    else if(p.input_buttons & BUTTON_SECONDARY)
        p_ = frac(0.5F * e);
    // A triangle wave: p_ of 0, 0.25 and 0.5 gives 0, 30 and 60 degrees, then back down. With no
    // button p_ stays 0 and so does the angle.
    const float w = p_ < 0.5F ? 4.0F * p_ - 1.0F : 3.0F - 4.0F * p_;
    return {(w + 1.0F) * 0.5F * 60.0F, 0.0F};
}

// Builds the pose from the anchor with matrices where each operation acts in the frame left by the
// ones before it, so their order matters throughout.
PlayerHitTest player_hit_test(const Player& p, Vec3 origin, Vec3 dir, float now) {
    PlayerHitTest r;
    const bool crouch = p.input_keys & INPUT_CROUCH;
    const bool sprint = p.input_keys & INPUT_SPRINT;
    const Vec3 f = vec3_normalize_or(p.orientation_smooth, vec3_normalize_or(p.orientation, {1, 0, 0}));
    // Torso and legs follow the heading alone; head and arms also follow the pitch.
    const Vec3 flat{f.x, 0.0F, f.z};
    const Vec3 anchor = p.eye + Vec3{0.0F, crouch ? 0.8F : 0.85F, 0.0F};
    float olen = vec3_length(p.orientation);
    if(!(olen > 0.0F) || !std::isfinite(olen))
        olen = 1.0F;

    Mat4 head;
    mat4_translate(head, anchor);
    // Offsets the growth below the pivot, so a level head keeps its underside 0.05 below the
    // anchor at any scale. It comes before the scale, which would otherwise stretch the shift.
    mat4_translate(head, {0.0F, (olen * BOX_SCALE - BOX_SCALE) * BOX_HEAD.pivot.z, 0.0F});
    mat4_scale(head, olen);
    face_and_turn(head, f);
    test_box(r, HitBox::HEAD, head, BOX_HEAD, origin, dir);

    Mat4 body;
    mat4_translate(body, anchor);
    face_and_turn(body, flat);
    const BoxDef& torso = crouch ? BOX_TORSO_CROUCH : BOX_TORSO;
    test_box(r, HitBox::TORSO, body, torso, origin, dir);

    const BoxDef& leg = crouch ? BOX_LEG_CROUCH : BOX_LEG;
    // Half the width difference in blocks, (8 - 3) * 0.05 = 0.25, which sets each leg's outer side
    // flush with the torso's.
    const float side = (torso.size.x - leg.size.x) * 0.05F;
    const float down = -torso.size.z * BOX_SCALE * (crouch ? 0.6F : 1.0F);
    const float back = crouch ? -torso.size.z * BOX_SCALE * 0.75F : 0.0F;
    const SwingAngles swing = leg_swing(p, now);
    for(int i = 0; i < 2; ++i) {
        const float sign = i == 0 ? 1.0F : -1.0F;
        Mat4 m = body;
        // Moving to the hip before turning makes the leg swing about its top instead of about the
        // anchor.
        mat4_translate(m, {sign * side, down, back});
        mat4_rotate(m, 0, degrees(sign * swing.x));
        mat4_rotate(m, 2, degrees(sign * swing.y));
        test_box(r, i == 0 ? HitBox::LEG_1 : HitBox::LEG_2, m, leg, origin, dir);
    }

    Mat4 arms;
    mat4_translate(arms, anchor + Vec3{0.0F, crouch ? -0.1F : -0.2F, 0.0F});
    face_and_turn(arms, f);
    if(sprint && !crouch)
        mat4_rotate(arms, 0, PI / 4.0F);
    if(p.held_tool == TOOL_SPADE) {
        // Uses the view others have of the spade, even if the player tested is the local one.
        const SwingAngles s = player_swing_angles(p, now, false);
        mat4_rotate(arms, 0, degrees(s.x));
        mat4_rotate(arms, 1, degrees(s.y));
    }
    test_box(r, HitBox::ARMS_1, arms, BOX_ARMS_1, origin, dir);
    // Turns on from the first arm box's matrix, so it keeps the sprint and spade angles; ARMS_1
    // has to be tested before this.
    mat4_rotate(arms, 1, -PI / 4.0F);
    test_box(r, HitBox::ARMS_2, arms, BOX_ARMS_2, origin, dir);
    return r;
}

std::optional<PartHit> player_hit_part(const PlayerHitTest& t) {
    // Without this a complete miss would come back as an arms hit at FLOAT_MAX.
    if(!t.any())
        return std::nullopt;
    auto at = [&](HitBox b) { return static_cast<size_t>(b); };
    PartHit best{HIT_ARMS, FLOAT_MAX};
    for(HitBox b : {HitBox::ARMS_1, HitBox::ARMS_2}) {
        if(t.hit[at(b)])
            best.distance = std::min(best.distance, t.distance[at(b)]);
    }
    const std::pair<HitBox, uint8_t> order[] = {
        {HitBox::LEG_1, HIT_LEGS}, {HitBox::LEG_2, HIT_LEGS}, {HitBox::TORSO, HIT_TORSO}, {HitBox::HEAD, HIT_HEAD}};
    for(const auto& [box, part] : order) {
        // Strictly nearer, so an equal distance keeps the earlier part. Arms at 3.0, torso at 2.5
        // and head at 2.7 give torso.
        if(t.hit[at(box)] && t.distance[at(box)] < best.distance)
            best = {part, t.distance[at(box)]};
    }
    return best;
}

HitResult weapon_hitscan(const WorldQuery& world, const Players& players, int32_t shooter, Vec3 origin, Vec3 dir,
                         float range, float now) {
    HitResult r;
    // Lets the first player hit win when no block was found; with nothing hit, type stays
    // HIT_NOTHING and this distance remains.
    r.distance = FLOAT_MAX;
    if(!vec3_finite(origin) || !vec3_finite(dir) || !std::isfinite(range))
        return r;
    if(const auto t = block_trace(world, origin, dir, TraceMode::FIRST_SOLID)) {
        const Vec3 corner{static_cast<float>(t->cell.x), static_cast<float>(t->cell.y), static_cast<float>(t->cell.z)};
        const Vec3 off = corner - origin;
        // Reach to a block is measured to the cell's low corner, not to the face the ray meets.
        if(vec3_dot(off, off) < range * range) {
            // Can miss, because the walk orders its steps by truncated errors and may visit a cell
            // the exact ray does not touch.
            if(const auto d = ray_cell_distance(t->cell, origin, dir)) {
                r.type = HIT_BLOCK;
                r.distance = *d;
                r.position = corner;
                r.previous = t->previous;
            }
        }
    }
    for(int i = 0; i < PLAYERS_MAX; ++i) {
        const Player& p = players.slot[static_cast<size_t>(i)];
        if(!p.connected || !p.alive || i == shooter || p.team == -1)
            continue;
        // Compares horizontal distance to `pos`, so height difference does not count towards the
        // range.
        if(!(std::hypot(p.pos.x - origin.x, p.pos.z - origin.z) < range))
            continue;
        const auto part = player_hit_part(player_hit_test(p, origin, dir, now));
        // On a tie the block, or the player in the lower slot, stays. `previous` is not reset and
        // is meaningful for block hits alone.
        if(part && part->distance < r.distance) {
            r.type = HIT_PLAYER;
            r.distance = part->distance;
            r.position = p.pos;
            r.player_id = static_cast<uint8_t>(i);
            r.body_part = part->part;
        }
    }
    return r;
}

HitResult player_hitscan(const WorldQuery& world, const Players& players, uint8_t id, Vec3 dir, float range,
                         float now) {
    // `id` indexes the slots directly and must be a valid slot number.
    return weapon_hitscan(world, players, id, player_view_point(players.slot[id]), dir, range, now);
}

// Looks at neither the map nor a range: a player behind blocks is returned as well.
std::optional<AimTarget> weapon_aim_target(const Players& players, uint8_t viewer, Vec3 origin, Vec3 dir, float now) {
    std::optional<AimTarget> best;
    for(int i = 0; i < PLAYERS_MAX; ++i) {
        const Player& p = players.slot[static_cast<size_t>(i)];
        if(i == viewer || !p.connected || !p.alive || p.team == -1)
            continue;
        const auto part = player_hit_part(player_hit_test(p, origin, dir, now));
        if(part && (!best || part->distance < best->distance))
            best = AimTarget{static_cast<uint8_t>(i), part->part, part->distance};
    }
    return best;
}
