// Player drawing: the parts of a pose through the model renderer.
#include "render/playerdraw.h"

#include "render/matrix.h"

void playerdraw_parts(Kv6Renderer& renderer, ModelSet& models, std::span<const PartDraw> parts,
                      const Kv6DrawFrame& frame) {
    for(const PartDraw& part : parts) {
        matrix_push(matrix_model);
        glm_mat4_copy(const_cast<vec4*>(part.matrix), matrix_model);
        matrix_upload();
        kv6_render(renderer, modelset_get(models, part.model), part.team, frame);
        matrix_pop(matrix_model);
    }
    matrix_upload();
}

void playerdraw_pose(Kv6Renderer& renderer, ModelSet& models, const PlayerPose& pose, const Kv6DrawFrame& frame) {
    playerdraw_parts(renderer, models, std::span<const PartDraw>(pose.parts.data(), static_cast<size_t>(pose.count)),
                     frame);
}
