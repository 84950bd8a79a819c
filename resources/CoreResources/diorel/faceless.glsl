#version 100
// The face without its features: every texel takes the skin colour of the two cheek
// samples, each the mean of a 3 x 3 grid over its region of "cameraTexture", blended
// across from the left sample's centre to the right one's. A region is a vec4 of its
// centre in device coordinates (y up) and its width and height in device units.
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
uniform sampler2D cameraTexture;
uniform mat3 cameraTextureTransform;
uniform vec4 leftSampleOffsetSize;
uniform vec4 rightSampleOffsetSize;

vec4 picture(vec2 uv) {
    return texture2D(cameraTexture, (cameraTextureTransform * vec3(uv, 1.0)).xy);
}

vec4 skinOf(vec4 region) {
    vec2 centre = region.xy * 0.5 + 0.5;
    // A third of the region's half extent apart, in texture units.
    vec2 step = region.zw * 0.25 * (2.0 / 3.0);
    vec4 sum = vec4(0.0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            sum += picture(centre + vec2(float(i), float(j)) * step);
    return sum / 9.0;
}

void main() {
    vec4 left = skinOf(leftSampleOffsetSize);
    vec4 right = skinOf(rightSampleOffsetSize);
    float from = leftSampleOffsetSize.x * 0.5 + 0.5;
    float to = rightSampleOffsetSize.x * 0.5 + 0.5;
    float t = abs(to - from) < 1e-5 ? 0.5 : clamp((varUV.x - from) / (to - from), 0.0, 1.0);
    gl_FragColor = vec4(mix(left.rgb, right.rgb, t), 1.0);
}
#endif
