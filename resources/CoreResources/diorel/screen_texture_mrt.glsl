#version 100
// Writes "screenTexture<i>" tinted by "color<i>" into colour attachment i, for
// the vl_MultipleRenderTarget attachments (2 to 4).
#ifdef GL_ES
precision highp float;
#endif
#if defined(FRAGMENT_SHADER) && defined(GL_ARB_shader_texture_lod)
#extension GL_ARB_shader_texture_lod : enable
#define SCREEN_TEXTURE_HAS_LOD 1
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
vec4 sampleTarget(sampler2D source, mat3 transform, float lod, vec4 tint) {
    vec2 uv = (transform * vec3(varUV, 1.0)).xy;
#ifdef SCREEN_TEXTURE_HAS_LOD
    return texture2DLod(source, uv, lod) * tint;
#else
    return texture2D(source, uv) * tint;
#endif
}
uniform sampler2D screenTexture0;
uniform mat3 screenTexture0Transform;
uniform float screenTexture0LOD;
uniform vec4 color0;
uniform sampler2D screenTexture1;
uniform mat3 screenTexture1Transform;
uniform float screenTexture1LOD;
uniform vec4 color1;
#if vl_MultipleRenderTarget > 2
uniform sampler2D screenTexture2;
uniform mat3 screenTexture2Transform;
uniform float screenTexture2LOD;
uniform vec4 color2;
#endif
#if vl_MultipleRenderTarget > 3
uniform sampler2D screenTexture3;
uniform mat3 screenTexture3Transform;
uniform float screenTexture3LOD;
uniform vec4 color3;
#endif
void main() {
    gl_FragData[0] = sampleTarget(screenTexture0, screenTexture0Transform, screenTexture0LOD, color0);
    gl_FragData[1] = sampleTarget(screenTexture1, screenTexture1Transform, screenTexture1LOD, color1);
#if vl_MultipleRenderTarget > 2
    gl_FragData[2] = sampleTarget(screenTexture2, screenTexture2Transform, screenTexture2LOD, color2);
#endif
#if vl_MultipleRenderTarget > 3
    gl_FragData[3] = sampleTarget(screenTexture3, screenTexture3Transform, screenTexture3LOD, color3);
#endif
}
#endif
