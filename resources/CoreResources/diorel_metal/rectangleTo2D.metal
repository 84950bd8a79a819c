#version 450
// A picture addressed in pixels drawn over a quad whose texture coordinates run
// 0..1; texSize is the picture's size in pixels. This back end has no rectangle
// textures: the pixel position is brought back to 0..1 by the texture's size.
#ifdef VERTEX_SHADER
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texture0;
layout(location = 0) out vec2 varTexCoord;
layout(std140, binding = 0) uniform VertexUniforms {
    vec2 texSize;
};
// The positions count the target's rows from its first one at y = -1, as OpenGL's
// do; Metal puts y = +1 there.
void main() {
    varTexCoord = texture0 * texSize;
    gl_Position = vec4(position.x, -position.y, 0.5, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec2 varTexCoord;
layout(location = 0) out vec4 fragColor;
layout(binding = 16) uniform texture2D rectTexture;
layout(binding = 32) uniform sampler rectTextureSmplr;
void main() {
    vec2 size = vec2(textureSize(sampler2D(rectTexture, rectTextureSmplr), 0));
    fragColor = texture(sampler2D(rectTexture, rectTextureSmplr), varTexCoord / size);
}
#endif
