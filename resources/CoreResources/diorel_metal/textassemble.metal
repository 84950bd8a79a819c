#version 450
// Copies glyph atlas regions into the target: clip-space positions, atlas coordinates.
// COLOR_SOURCE: the atlas holds colour glyphs, tinted by "baseColor"; otherwise its red
// channel is the coverage of "baseColor". Without RGBA only the coverage is written.
layout(constant_id = 0) const bool COLOR_SOURCE = false;
layout(constant_id = 1) const bool RGBA = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texture0;
layout(location = 0) out vec2 varUV;
// The positions count the target's rows from its first one at y = -1, as OpenGL's
// do; Metal puts y = +1 there.
void main() {
    varUV = texture0;
    gl_Position = vec4(position.x, -position.y, 0.5, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec2 varUV;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 1) uniform FragmentUniforms {
    vec4 baseColor;
};
layout(binding = 16) uniform texture2D inputTexture;
layout(binding = 32) uniform sampler inputTextureSmplr;
void main() {
    vec4 texel = texture(sampler2D(inputTexture, inputTextureSmplr), varUV);
    vec4 color = COLOR_SOURCE ? texel * baseColor : vec4(baseColor.rgb, baseColor.a * texel.r);
    fragColor = RGBA ? color : vec4(color.a);
}
#endif
