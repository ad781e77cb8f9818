// SPDX-License-Identifier: GPL-3.0-or-later
// Claim checks: the movement budget and the aim check.
#include "sim/claimcheck.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float HALF_WIDTH = PLAYER_HALF_WIDTH;
constexpr float CROUCH_DROP = 0.9F; // pos y a crouch takes off a standing body
constexpr float FEET_STANDING = PLAYER_FEET_STANDING;
constexpr float FEET_CROUCHED = PLAYER_FEET_CROUCHED;

// The standing height (pos y) on the highest ground under the body at
// `pos`, from its crouched feet down (the map's bottom is always ground).
float ground_below(const WorldQuery& world, Vec3 pos) {
    const Vec3 w = vec3_game_to_wire(pos);
    const float start = std::clamp(std::floor(w.z + FEET_CROUCHED), -1.0F, 64.0F);
    for(float k = start; k <= 64.0F; k += 1.0F) {
        const float z = k + 0.5F;
        if(physics_clip_point(world, w.x - HALF_WIDTH, w.y - HALF_WIDTH, z) ||
           physics_clip_point(world, w.x - HALF_WIDTH, w.y + HALF_WIDTH, z) ||
           physics_clip_point(world, w.x + HALF_WIDTH, w.y - HALF_WIDTH, z) ||
           physics_clip_point(world, w.x + HALF_WIDTH, w.y + HALF_WIDTH, z))
            return 63.0F - k + FEET_STANDING; // the cell's top face, in the game frame
    }
    return -1.0F + FEET_STANDING;
}

void support_seen(MoveBudget& b, float height, double now) {
    if(height >= b.support || now - b.support_time > MOVE_SUPPORT_TIME) {
        b.support = height;
        b.support_time = now;
    }
}

void refill(MoveBudget& b, double now) {
    if(now > b.time) {
        const auto dt = static_cast<float>(std::min(now - b.time, 60.0));
        b.flat = std::min(MOVE_FLAT_CAP, b.flat + MOVE_FLAT_SPEED * dt);
        b.rise = std::min(MOVE_RISE_CAP, b.rise + MOVE_CLIMB_SPEED * dt);
        b.time = now;
    }
}

struct PartSpan {
    float low, high; // above the model anchor (eye + 0.85, crouched 0.8)
    float radius;    // of the boxes around that vertical span
};

// The claimed part as a vertical span with a radius around the body's axis.
PartSpan part_span(uint8_t part, bool crouch) {
    switch(part) {
    case HIT_HEAD: return {0.0F, 0.5F, 0.45F};
    case HIT_TORSO: return crouch ? PartSpan{-0.65F, 0.05F, 0.6F} : PartSpan{-0.95F, -0.05F, 0.5F};
    case HIT_ARMS: return crouch ? PartSpan{-0.35F, 0.15F, 1.5F} : PartSpan{-0.45F, 0.05F, 1.5F};
    case HIT_LEGS: return crouch ? PartSpan{-1.2F, -0.4F, 0.8F} : PartSpan{-2.1F, -0.9F, 0.5F};
    default: return crouch ? PartSpan{-1.2F, 0.5F, 1.5F} : PartSpan{-2.1F, 0.5F, 1.5F};
    }
}

bool box_claimed(const PlayerHitTest& t, uint8_t part) {
    auto hit = [&](HitBox b) { return t.hit[static_cast<size_t>(b)]; };
    switch(part) {
    case HIT_HEAD: return hit(HitBox::HEAD);
    case HIT_TORSO: return hit(HitBox::TORSO);
    case HIT_ARMS: return hit(HitBox::ARMS_1) || hit(HitBox::ARMS_2);
    case HIT_LEGS: return hit(HitBox::LEG_1) || hit(HitBox::LEG_2);
    default: return t.any();
    }
}

} // namespace

void move_budget_reset(MoveBudget& b, const WorldQuery& world, Vec3 at, double now) {
    b = MoveBudget{};
    b.anchor = at;
    b.time = now;
    support_seen(b, ground_below(world, at), now);
}

void move_budget_correct(MoveBudget& b, const WorldQuery& world, Vec3 at, double now) {
    refill(b, now);
    b.anchor = at;
    support_seen(b, ground_below(world, at), now);
}

void move_budget_step(MoveBudget& b, const Player& p, double now) {
    if(!p.alive || p.airborne || !vec3_finite(p.pos))
        return;
    support_seen(b, p.pos.y + ((p.input_keys & INPUT_CROUCH) ? CROUCH_DROP : 0.0F), now);
}

MoveVerdict move_budget_check(MoveBudget& b, const WorldQuery& world, const Player& player, Vec3 reported, double now) {
    if(!vec3_finite(reported) || !vec3_finite(b.anchor))
        return MoveVerdict::BLOCKED;
    refill(b, now);
    const float flat = std::hypot(reported.x - b.anchor.x, reported.z - b.anchor.z);
    if(!(flat <= b.flat))
        return MoveVerdict::TOO_FAST;
    const float rise = std::max(0.0F, reported.y - b.anchor.y);
    if(rise > b.rise)
        return MoveVerdict::TOO_HIGH;
    // Rising needs ground: the reported body is at most a jump above ground
    // under it, under the anchor, or where the step last stood it.
    const float ground = ground_below(world, reported);
    if(rise > 0.0F && reported.y > std::max(b.support, ground) + MOVE_JUMP_REACH)
        return MoveVerdict::TOO_HIGH;
    // The body fits there, and got there from the step's place or from the
    // anchor without passing through a wall. The body is taken
    // crouched: the checker may not have heard of a crouch yet, and a
    // crouched body is the least a player takes up.
    Player from_step = player;
    from_step.input_keys |= INPUT_CROUCH;
    Player from_anchor = from_step;
    from_anchor.pos = b.anchor;
    if(!player_position_free(world, from_step, reported) && !player_position_free(world, from_anchor, reported))
        return MoveVerdict::BLOCKED;
    b.flat -= flat;
    b.rise -= rise;
    b.anchor = reported;
    support_seen(b, ground, now);
    return MoveVerdict::OK;
}

const char* move_verdict_text(MoveVerdict v) {
    switch(v) {
    case MoveVerdict::OK: return "ok";
    case MoveVerdict::TOO_FAST: return "farther than its speed allows";
    case MoveVerdict::TOO_HIGH: return "higher than it can climb or jump";
    case MoveVerdict::BLOCKED: return "inside or through solid blocks";
    }
    return "?";
}

bool claim_aim_check(const Player& shooter, const Player& target_in, uint8_t part, float tolerance, float spread,
                     float now) {
    const Vec3 origin = player_view_point(shooter);
    const Vec3 dir = vec3_normalize_or(shooter.orientation, {0, 0, 0});
    if(!vec3_finite(origin) || !vec3_finite(target_in.eye) || vec3_length(dir) < 0.5F)
        return false;
    // The target faces where it last looked (the checker does not smooth views).
    Player target = target_in;
    target.orientation_smooth = target.orientation;
    if(box_claimed(player_hit_test(target, origin, dir, now), part))
        return true;
    // Otherwise the ray must pass within the tolerance of the part's span.
    const bool crouch = target.input_keys & INPUT_CROUCH;
    const PartSpan span = part_span(part, crouch);
    const Vec3 anchor = target.eye + Vec3{0.0F, crouch ? 0.8F : 0.85F, 0.0F};
    for(float h = span.low; h <= span.high + 0.001F; h += 0.1F) {
        const Vec3 c = anchor + Vec3{0.0F, h, 0.0F};
        const float along = vec3_dot(c - origin, dir);
        if(!(along > 0.0F))
            continue;
        const float miss = vec3_length(origin + dir * along - c);
        if(miss <= span.radius + tolerance + 3.5F * spread * along)
            return true;
    }
    return false;
}
