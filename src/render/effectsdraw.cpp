// SPDX-License-Identifier: GPL-3.0-or-later
// Effect drawing: particle cubes into one batch, casings, tracers, grenades,
// falling debris and the damaged-block overlay.
#include "render/effectsdraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "render/matrix.h"
#include "render/tesselator_draw.h"
#include "world/map.h"

namespace {

// Draws the simulation's effect records through GL, either as models or as faces gathered in a
// Tesselator. Particle cubes and block damage take turns with the one batch of the EffectsDrawer,
// so each of those calls empties and refills it for itself and keeps nothing in it for the next.
// Models are placed by changing matrix_model between a push and a pop, with matrix_upload after
// the change and before the draw.
constexpr float PI = 3.14159265F;

// Indexed by Particle::type; the size of the table also bounds which types count as casings: 0, 1
// and 2.
constexpr std::array<ModelId, 3> CASING_MODELS = {ModelId::SemiCasing, ModelId::SmgCasing, ModelId::ShotgunCasing};
constexpr std::array<ModelId, 3> TRACER_MODELS = {ModelId::SemiTracer, ModelId::SmgTracer, ModelId::ShotgunTracer};

void batch_ready(EffectsDrawer& drawer) {
    if(!drawer.batch.vertices)
        tesselator_create(drawer.batch, VERTEX_FLOAT, 0);
    tesselator_clear(drawer.batch);
}

void add_cube(Tesselator& t, Vec3 min, float edge) {
    for(int face = 0; face < 6; face++)
        tesselator_add_cube_face(t, face, min.x, min.y, min.z, edge);
}

// Only the faces that can face the eye (at most three): the others are culled
// as back faces anyway, so the picture is the same for half the vertices.
void add_cube_facing(Tesselator& t, Vec3 min, float edge, Vec3 eye) {
    const float lo[3] = {min.x, min.y, min.z};
    const float at[3] = {eye.x, eye.y, eye.z};
    // Face 2 * axis lies on the low side, the next one on the high side. With lo 10 and edge 1, an
    // eye at 9.5 adds the low face, one at 11.5 the high face and one at 10.5 neither, so an eye
    // inside the cube adds nothing.
    for(int axis = 0; axis < 3; axis++) {
        if(at[axis] < lo[axis])
            tesselator_add_cube_face(t, 2 * axis, min.x, min.y, min.z, edge);
        else if(at[axis] > lo[axis] + edge)
            tesselator_add_cube_face(t, 2 * axis + 1, min.x, min.y, min.z, edge);
    }
}

// Draws `model` at `at` facing `dir` (then turned pi/2 about y) with colour index 255.
void draw_along(const EffectsView& view, ModelId model, Vec3 at, Vec3 dir) {
    matrix_push(matrix_model);
    glm_mat4_identity(matrix_model);
    vec3 t = {at.x, at.y, at.z};
    glm_translate(matrix_model, t);
    // Each turn acts on the model before those written above it: the quarter turn brings the
    // model's z axis onto x, and effectsdraw_face then brings x onto dir.
    effectsdraw_face(matrix_model, dir);
    glm_rotate_y(matrix_model, PI / 2.0F, matrix_model);
    matrix_upload();
    kv6_render(*view.renderer, modelset_get(*view.models, model), 255, view.frame);
    matrix_pop(matrix_model);
}

} // namespace

EffectsDrawer::~EffectsDrawer() {
    tesselator_free(batch);
}

void effectsdraw_face(mat4 m, Vec3 dir) {
    const float len = vec3_length(dir);
    // The negated test also catches NaN; the matrix then stays as it was.
    if(!(len > 0.0F) || !std::isfinite(len))
        return;
    const Vec3 n = dir * (1.0F / len);
    // The two turns carry the x axis onto n: the one about z lifts it, the one about y swings it
    // round. For dir (0, 0, 2), n is (0, 0, 1) and the turn about y is -pi/2.
    glm_rotate_y(m, -std::atan2(n.z, n.x), m);
    // Rounding can leave n.y just past 1, where asin would give NaN.
    if(n.y != 0.0F)
        glm_rotate_z(m, std::asin(std::clamp(n.y, -1.0F, 1.0F)), m);
}

void effectsdraw_particles(EffectsDrawer& drawer, const ParticleList& particles, const EffectsView& view) {
    batch_ready(drawer);
    const float rd2 = view.render_distance * view.render_distance;
    for(const Particle& p : particles.items) {
        const float dx = p.position.x - view.camera.x;
        const float dz = p.position.z - view.camera.z;
        if(dx * dx + dz * dz > rd2)
            continue;
        if(p.type == PARTICLE_CUBE) {
            const float half = particle_size_now(p, view.now) * 0.5F;
            if(!(half > 0.0F))
                continue;
            tesselator_set_color(drawer.batch, p.color | 0xFF000000u);
            add_cube_facing(drawer.batch, {p.position.x - half, p.position.y - half, p.position.z - half}, 2.0F * half,
                            view.camera);
        } else if(p.type < CASING_MODELS.size() && view.models) {
            // The casing tips over with age: at 0.25 s k is 0.5, and from 0.5 s on the max holds
            // it at 0, which leaves the direction level.
            const float k = std::max(0.0F, 1.0F - (view.now - p.creation_time) * 2.0F);
            draw_along(view, CASING_MODELS[p.type], p.position, {p.direction.x, p.direction.y * k, p.direction.z});
        }
    }
    // The casings uploaded their own matrices, so the restored one has to go back to GL before the
    // cubes are drawn.
    matrix_upload();
    if(drawer.batch.quad_count > 0)
        tesselator_draw(drawer.batch);
}

void effectsdraw_tracers(const TracerList& tracers, const EffectsView& view) {
    if(!view.models)
        return;
    for(const Tracer& t : tracers.items) {
        const size_t w = static_cast<size_t>(std::clamp(t.weapon, 0, 2));
        draw_along(view, TRACER_MODELS[w], t.position, t.velocity);
    }
}

void effectsdraw_grenades(const GrenadeList& grenades, const EffectsView& view) {
    if(!view.models)
        return;
    Kv6Model& model = modelset_get(*view.models, ModelId::Grenade);
    const float zs = static_cast<float>(model.size_z);
    const float lift = (2.0F * zs + (zs - model.pivot_z)) * model.scale;
    for(const Grenade& g : grenades.items) {
        matrix_push(matrix_model);
        glm_mat4_identity(matrix_model);
        vec3 at = {g.position.x, lift + g.position.y, g.position.z};
        glm_translate(matrix_model, at);
        const Vec3 v = g.velocity;
        if(std::fabs(v.x) > 0.05F || std::fabs(v.y) > 0.05F || std::fabs(v.z) > 0.05F) {
            // The spin axis is horizontal and square to the flight. A straight drop such as (0,
            // -3, 0) gives a zero axis, which defines no rotation, so the turn is skipped.
            vec3 axis = {-v.z, 0.0F, v.x};
            if(axis[0] != 0.0F || axis[2] != 0.0F)
                glm_rotate(matrix_model, -view.now * 720.0F * PI / 180.0F, axis);
        }
        matrix_upload();
        if(view.map)
            kv6_set_lighting(*view.map, view.lock, static_cast<int>(g.position.x), static_cast<int>(g.position.y),
                             static_cast<int>(g.position.z));
        kv6_render(*view.renderer, model, 0, view.frame);
        matrix_pop(matrix_model);
    }
}

void effectsdraw_block_damage(EffectsDrawer& drawer, const BlockDamageTable& table) {
    if(table.entries.empty())
        return;
    batch_ready(drawer);
    for(const auto& [key, entry] : table.entries) {
        // The key packs y in bits 0 to 7, x in bits 8 to 19 and z above them: 0x00301205 is x 18,
        // y 5, z 3.
        const float x = static_cast<float>((key >> 8) & 0xFFF);
        const float y = static_cast<float>(key & 0xFF);
        const float z = static_cast<float>(key >> 20);
        tesselator_set_color(drawer.batch, tesselator_rgba(0, 0, 0, block_damage_alpha(entry)));
        add_cube(drawer.batch, {x, y, z}, 1.0F);
    }
    matrix_upload();
    tesselator_draw(drawer.batch);
}

void effectsdraw_debris(const DebrisBody& body, const Tesselator& faces) {
    glm_mat4_identity(matrix_model);
    vec3 at = {body.position.x, body.position.y, body.position.z};
    glm_translate(matrix_model, at);
    glm_rotate_x(matrix_model, body.rotation.x * PI / 180.0F, matrix_model);
    glm_rotate_y(matrix_model, body.rotation.y * PI / 180.0F, matrix_model);
    matrix_upload();
    if(faces.quad_count == 0 || !faces.vertices)
        return;
    // The first pass lays down depth alone, so that in the second only the nearest faces get
    // colour; this needs a depth function that lets equal depth pass.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    tesselator_draw(faces);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    tesselator_draw(faces);
}

void effectsdraw_build_cursor(std::span<const CursorCell> cells) {
    if(cells.empty())
        return;
    glm_mat4_identity(matrix_model);
    matrix_upload();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glLineWidth(1.0F);
    glBegin(GL_LINES);
    // Without a depth test later lines cover earlier ones, so the first cell ends up on top.
    for(size_t i = cells.size(); i-- > 0;) {
        const CursorCell& c = cells[i];
        if(c.red)
            glColor3f(1.0F, 0.0F, 0.0F);
        else
            glColor3f(1.0F, 1.0F, 1.0F);
        const float x = static_cast<float>(c.cell.x), y = static_cast<float>(c.cell.y);
        const float z = static_cast<float>(c.cell.z);
        // Four edges along each axis.
        for(int a = 0; a < 2; a++)
            for(int b = 0; b < 2; b++) {
                const float fa = static_cast<float>(a), fb = static_cast<float>(b);
                glVertex3f(x, y + fa, z + fb);
                glVertex3f(x + 1, y + fa, z + fb);
                glVertex3f(x + fa, y, z + fb);
                glVertex3f(x + fa, y + 1, z + fb);
                glVertex3f(x + fa, y + fb, z);
                glVertex3f(x + fa, y + fb, z + 1);
            }
    }
    glEnd();
    glColor3f(1.0F, 1.0F, 1.0F);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}
