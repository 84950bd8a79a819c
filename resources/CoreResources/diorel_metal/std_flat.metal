#version 450
// The engine's flat material on the Metal back end: the main texture unlit, a screen-space
// mesh at its device coordinates. With EMOCHECKERS it draws the magenta and black
// checkerboard of a failed pass.
layout(constant_id = 0) const bool EMOCHECKERS = false;
// The "vl_ScreenSpace" define of a screen-space visual's draw.
layout(constant_id = 1) const bool vl_ScreenSpace = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texture0;
layout(location = 0) out vec2 varTex0;
layout(std140, binding = 0) uniform VertexUniforms {
    mat4 vl_ModelViewProjectionMatrix;
};
void main() {
    varTex0 = texture0;
    gl_Position = vl_ScreenSpace ? vec4(position, 1.0) : vl_ModelViewProjectionMatrix * vec4(position, 1.0);
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec2 varTex0;
layout(location = 0) out vec4 fragColor;
layout(binding = 16) uniform texture2D mainTexture;
layout(binding = 32) uniform sampler mainTextureSmplr;
void main() {
    if (EMOCHECKERS) {
        float cell = mod(floor(gl_FragCoord.x / 8.0) + floor(gl_FragCoord.y / 8.0), 2.0);
        fragColor = vec4(cell, 0.0, cell, 1.0);
    } else {
        fragColor = texture(sampler2D(mainTexture, mainTextureSmplr), varTex0);
    }
}
#endif
