// SPDX-License-Identifier: GPL-3.0-or-later
// Tracers: creation with the shot's hit, flight and removal.
#include "sim/tracer.h"

// Flies visible bullets along a path whose end is already known. The ray is traced once at
// creation, from the point where the flight starts, and later updates compare the distance flown
// with that hit instead of asking the world again. Finished tracers leave the list, and impacts
// report their position.
Tracer tracer_make(const WorldQuery& world, const Players& players, int32_t weapon, Vec3 origin, Vec3 velocity,
                   float now) {
    Tracer t;
    t.start = origin + velocity * 0.25F;
    t.position = t.start;
    t.velocity = velocity;
    t.weapon = weapon;
    t.creation_time = now;
    const float len = vec3_length(velocity);
    if(len > 0.0F && std::isfinite(len))
        t.hit = weapon_hitscan(world, players, -1, t.start, velocity * (1.0F / len), 128.0F, now);
    return t;
}

bool tracer_add(TracerList& list, const Tracer& t) {
    if(list.items.size() >= TRACER_MAX)
        return false;
    list.items.push_back(t);
    return true;
}

TracerEvent tracer_update(Tracer& t, float now, float dt) {
    const Vec3 flown = t.position - t.start;
    // Squared distances spare a root; the hit's distance and the flight are both measured from
    // start.
    if(t.hit.type != HIT_NOTHING && t.hit.distance * t.hit.distance < vec3_dot(flown, flown))
        return TracerEvent::IMPACT;
    if(now - t.creation_time > TRACER_LIFETIME)
        return t.hit.type != HIT_NOTHING ? TracerEvent::IMPACT : TracerEvent::REMOVED;
    t.position = t.position + t.velocity * (32.0F * dt);
    return TracerEvent::FLYING;
}

void tracers_update(TracerList& list, float now, float dt, std::vector<Vec3>& impacts) {
    auto& items = list.items;
    for(size_t i = 0; i < items.size();) {
        const TracerEvent e = tracer_update(items[i], now, dt);
        if(e == TracerEvent::FLYING) {
            ++i;
            continue;
        }
        if(e == TracerEvent::IMPACT)
            impacts.push_back(items[i].position);
        // The last tracer fills the gap, so i stays put to update it next; list order is not kept.
        items[i] = items.back();
        items.pop_back();
    }
}
