#version 100
// Copies "screenTexture" over the target. Without ONLY_VERTEX_ATTRIBUTE the
// texture coordinates come from "texture0"; with it, from the clip-space
// position. USE_MESH_TRANSFORM moves the positions by "meshTransform".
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
#ifndef ONLY_VERTEX_ATTRIBUTE
attribute vec2 texture0;
#endif
#ifdef USE_MESH_TRANSFORM
uniform mat3 meshTransform;
#endif
void main() {
#ifdef ONLY_VERTEX_ATTRIBUTE
    varUV = position * 0.5 + 0.5;
#else
    varUV = texture0;
#endif
#ifdef USE_MESH_TRANSFORM
    vec3 clip = meshTransform * vec3(position, 1.0);
    gl_Position = vec4(clip.xy / clip.z, 0.0, 1.0);
#else
    gl_Position = vec4(position, 0.0, 1.0);
#endif
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D screenTexture;
uniform mat3 screenTextureTransform;
uniform float screenTextureLOD;
void main() {
    vec2 uv = (screenTextureTransform * vec3(varUV, 1.0)).xy;
#ifdef SCREEN_TEXTURE_HAS_LOD
    vec4 color = texture2DLod(screenTexture, uv, screenTextureLOD);
#else
    vec4 color = texture2D(screenTexture, uv);
#endif
#ifdef SWAP_R_B_CHANNELS
    color = color.bgra;
#endif
    gl_FragColor = color;
}
#endif
