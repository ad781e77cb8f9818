// SPDX-License-Identifier: GPL-3.0-or-later
// DebrisBody: fall, contact, bounce, spin and break-up of a falling structure.
#include "sim/debrisbody.h"

#include <cmath>

namespace {

// Moves a cut-off group of voxels as one rigid body and turns it into particles at the end.
// debris_body_make places the body at its pivot, then each debris_update adds gravity, tests the
// voxels at their shifted places and either moves the body or bounces it. Once that returns BROKE,
// the caller passes the body to debris_break_up, which places the pieces with the same model
// matrix.
constexpr float PI = 3.14159265F;

bool solid_at(const WorldQuery& w, Vec3 p) {
    constexpr float LIMIT = 1.0e6F;
    // Written as negated comparisons so that NaN fails them too; converting such a value or a huge
    // one to an integer would be undefined. Those points count as free.
    if(!(std::fabs(p.x) < LIMIT) || !(std::fabs(p.y) < LIMIT) || !(std::fabs(p.z) < LIMIT))
        return false;
    return world_solid_game(w, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), static_cast<int32_t>(p.z));
}

// Centre of the voxel relative to the pivot. For cells 2 and 4 on one axis the pivot is 3.5 and
// the offsets are -1 and 1.
Vec3 voxel_offset(const DebrisBody& b, const DebrisVoxel& v, Vec3 shift) {
    return Vec3{static_cast<float>(v.x) + shift.x, static_cast<float>(v.y) + shift.y,
                static_cast<float>(v.z) + shift.z} -
           b.pivot + Vec3{0.5F, 0.5F, 0.5F};
}

} // namespace

DebrisBody debris_body_make(std::vector<DebrisVoxel> voxels, EffectRng& rng) {
    DebrisBody b;
    b.voxels = std::move(voxels);
    double sx = 0, sy = 0, sz = 0;
    for(const DebrisVoxel& v : b.voxels) {
        sx += v.x;
        sy += v.y;
        sz += v.z;
    }
    // An empty list divides by 1 instead of 0 and leaves the pivot at 0.5 on each axis.
    const double n = b.voxels.empty() ? 1.0 : static_cast<double>(b.voxels.size());
    b.pivot = {static_cast<float>(sx / n) + 0.5F, static_cast<float>(sy / n) + 0.5F, static_cast<float>(sz / n) + 0.5F};
    b.position = b.pivot;
    b.spin = effect_rand(rng) % 4;
    return b;
}

Mat4 debris_model(const DebrisBody& b) {
    Mat4 m;
    mat4_translate(m, b.position);
    mat4_rotate(m, 0, b.rotation.x / 180.0F * PI);
    mat4_rotate(m, 1, b.rotation.y / 180.0F * PI);
    return m;
}

namespace {

// Whether a voxel centred at c touches a solid cell: its centre, and the
// middles of its faces that lead the motion (the bottom one while falling),
// so that it stops on the face of what it hits instead of half inside it.
bool voxel_touches(const WorldQuery& w, Vec3 c, Vec3 velocity) {
    constexpr float HALF = 0.5F;
    if(solid_at(w, c))
        return true;
    const auto lead = [](float v) { return v > 0.0F ? HALF : (v < 0.0F ? -HALF : 0.0F); };
    const float dx = lead(velocity.x), dz = lead(velocity.z);
    const float dy = velocity.y > 0.0F ? HALF : -HALF;
    return solid_at(w, c + Vec3{0.0F, dy, 0.0F}) || (dx != 0.0F && solid_at(w, c + Vec3{dx, 0.0F, 0.0F})) ||
           (dz != 0.0F && solid_at(w, c + Vec3{0.0F, 0.0F, dz}));
}

} // namespace

DebrisEvent debris_update(DebrisBody& b, const WorldQuery& w, float dt) {
    b.velocity.y -= dt;
    const Mat4 m = debris_model(b);
    const Vec3 shift = b.velocity * (dt * 32.0F);
    bool contact = false;
    for(const DebrisVoxel& v : b.voxels) {
        // Where the voxel's centre goes: the body moves by the shift, unturned.
        if(voxel_touches(w, mat4_point(m, voxel_offset(b, v, {})) + shift, b.velocity)) {
            contact = true;
            break;
        }
    }
    DebrisEvent e = DebrisEvent::FALLING;
    if(contact) {
        b.spin = (b.spin + 1) % 4;
        b.velocity = {b.velocity.x * 0.85F, b.velocity.y * -0.85F, b.velocity.z * 0.85F};
        if(std::fabs(b.velocity.y) < 0.1F)
            return DebrisEvent::BROKE;
        e = DebrisEvent::BOUNCED;
    } else {
        b.position = b.position + shift;
    }
    b.rotation.x += (b.spin & 1u) ? 75.0F * dt : -75.0F * dt;
    b.rotation.y += (b.spin & 2u) ? 75.0F * dt : -75.0F * dt;
    return e;
}

void debris_break_up(const DebrisBody& b, ParticleList& particles, EffectRng& rng, float now) {
    const Mat4 m = debris_model(b);
    const size_t n = b.voxels.size();
    // Every k-th voxel sends out its two pieces, so a large structure keeps its
    // spread of pieces without flooding the particle list.
    const size_t k = n * 2 <= DEBRIS_BREAKUP_PARTICLES_MAX
                         ? 1
                         : (n * 2 + DEBRIS_BREAKUP_PARTICLES_MAX - 1) / DEBRIS_BREAKUP_PARTICLES_MAX;
    for(size_t i = 0; i < n; i += k) {
        const DebrisVoxel& v = b.voxels[i];
        const Vec3 at = mat4_point(m, voxel_offset(b, v, {}));
        for(int j = 0; j < 2; ++j) {
            Particle p;
            p.position = at;
            p.velocity = effect_direction(rng) * 2.5F;
            p.size = 0.25F + 0.15F * effect_unit(rng);
            p.type = PARTICLE_CUBE;
            p.creation_time = now;
            p.color = v.color;
            // A refused particle ends the break-up, and the remaining pieces are dropped.
            if(!particle_add(particles, p))
                return;
        }
    }
}
