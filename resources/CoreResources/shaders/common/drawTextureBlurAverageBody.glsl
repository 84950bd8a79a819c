// Average of samples stepping by uniStep, HALF of them on each side of the texel:
// over a (2 * HALF + 1)^2 box, or with BLUR_ONE_AXIS along uniStep only (one pass
// per axis). The drawTextureBlurAverage<k>x<k> and drawTextureBlurAverageTwoPasses<k>x<k>
// files the drawer loads by name define BLUR_HALF (and BLUR_ONE_AXIS) and include this.
varying vec2 vTexCoord;

#ifdef VERTEX_SHADER
void main() {
    vTexCoord = atbTextureCoord;
    gl_Position = mTransform * vec4(atbCoord, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
const int HALF = BLUR_HALF;
void main() {
    vec4 sum = vec4(0.0);
#ifdef BLUR_ONE_AXIS
    for (int i = -HALF; i <= HALF; ++i)
        sum += texture2D(uniTexture, vTexCoord + float(i) * uniStep);
    vec4 color = sum / float(2 * HALF + 1);
#else
    vec2 stepX = vec2(uniStep.x, 0.0);
    vec2 stepY = vec2(0.0, uniStep.y);
    for (int i = -HALF; i <= HALF; ++i)
        for (int j = -HALF; j <= HALF; ++j)
            sum += texture2D(uniTexture, vTexCoord + float(i) * stepX + float(j) * stepY);
    vec4 color = sum / float((2 * HALF + 1) * (2 * HALF + 1));
#endif
#ifdef SWAP_R_B_CHANNELS
    color = color.bgra;
#endif
    gl_FragColor = vec4(color.rgb, mix(color.a, 1.0, uniAlpha));
}
#endif
