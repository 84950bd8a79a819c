#version 450
// Debug drawing: lines and shapes in their vertex colours.
#ifdef VERTEX_SHADER
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 varColor;
layout(std140, binding = 0) uniform VertexUniforms {
    mat4 vl_ModelViewProjectionMatrix;
};
void main() {
    varColor = color;
    gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0);
    gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
}
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec4 varColor;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = varColor; }
#endif
