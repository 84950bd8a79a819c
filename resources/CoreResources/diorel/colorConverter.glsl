#version 100
// Draws "inputTexture" over the target with its gray value in the red channel.
#ifdef GL_ES
precision highp float;
#endif
varying vec2 varUV;
#ifdef VERTEX_SHADER
attribute vec2 position;
attribute vec2 texture0;
void main() {
    varUV = texture0;
    gl_Position = vec4(position, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D inputTexture;
uniform mat3 inputTextureTransform;
void main() {
    vec4 color = texture2D(inputTexture, (inputTextureTransform * vec3(varUV, 1.0)).xy);
    float gray = dot(color.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(gray, gray, gray, 1.0);
}
#endif
