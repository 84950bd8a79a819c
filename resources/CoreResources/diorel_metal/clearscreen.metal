#version 450
// Fills the target with "color" where the pass's colour mask lets it; no depth.
#ifdef VERTEX_SHADER
// The shared screen rectangle: two-component positions.
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position.xy, 0.5, 1.0); }
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 1) uniform FragmentUniforms {
    vec4 color;
};
void main() { fragColor = color; }
#endif
