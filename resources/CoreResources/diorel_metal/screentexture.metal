#version 450
// Copies "screenTexture" over the target. Without ONLY_VERTEX_ATTRIBUTE the
// texture coordinates come from "texture0"; with it, from the clip-space
// position. USE_MESH_TRANSFORM moves the positions by "meshTransform".
layout(constant_id = 0) const bool ONLY_VERTEX_ATTRIBUTE = false;
layout(constant_id = 1) const bool USE_MESH_TRANSFORM = false;
layout(constant_id = 2) const bool SWAP_R_B_CHANNELS = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texture0;
layout(location = 0) out vec2 varUV;
layout(std140, binding = 0) uniform VertexUniforms {
    mat3 meshTransform;
};
// The positions count the target's rows from its first one at y = -1, as OpenGL's
// do; Metal puts y = +1 there.
void main() {
    varUV = ONLY_VERTEX_ATTRIBUTE ? position.xy * 0.5 + 0.5 : texture0;
    if (USE_MESH_TRANSFORM) {
        vec3 clip = meshTransform * vec3(position.xy, 1.0);
        gl_Position = vec4(clip.x / clip.z, -clip.y / clip.z, 0.5, 1.0);
    } else {
        gl_Position = vec4(position.x, -position.y, 0.5, 1.0);
    }
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec2 varUV;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 1) uniform FragmentUniforms {
    mat3 screenTextureTransform;
    float screenTextureLOD;
};
layout(binding = 16) uniform texture2D screenTexture;
layout(binding = 32) uniform sampler screenTextureSmplr;
void main() {
    vec2 uv = (screenTextureTransform * vec3(varUV, 1.0)).xy;
    vec4 color = textureLod(sampler2D(screenTexture, screenTextureSmplr), uv, screenTextureLOD);
    fragColor = SWAP_R_B_CHANNELS ? color.bgra : color;
}
#endif
