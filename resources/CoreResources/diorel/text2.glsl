#version 120
// The text component's mesh in one pass: background boxes, drop shadows, outlines and
// glyphs, told apart by the pass identifier (0.4, 0.2, 0.3, colour glyph 0.1, glyph 0.0).
// Glyph coverage comes from the main atlas's red channel (a distance field with
// ENABLE_SDF, whose outline quads are cut "sdfOffsetAttr" further out), colour glyphs
// from the colour atlas. Each kind takes its fill's colour or texture. Output is
// premultiplied.
varying vec2 varAtlas;
varying vec2 varFill;
varying float varIdentifier;
varying float varSdfOffset;
#ifdef VERTEX_SHADER
attribute vec4 position;
attribute vec2 texture0;
attribute vec2 texture1;
attribute float passIdentifierAttr;
attribute float sdfOffsetAttr;
uniform mat4 vl_ModelViewProjectionMatrix;
void main() {
    varAtlas = texture0;
    varFill = texture1;
    varIdentifier = passIdentifierAttr;
    varSdfOffset = sdfOffsetAttr;
    gl_Position = vl_ModelViewProjectionMatrix * position;
}
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D mainTexture;
uniform sampler2D colorTexture;
uniform float multisampleBlend;
#ifdef MAIN_FILL_TEXTURE
uniform sampler2D mainFillTexture;
#else
uniform vec4 mainColor;
#endif
#ifdef SHADOW_FILL_TEXTURE
uniform sampler2D shadowFillTexture;
#elif defined(ENABLE_SHADOW)
uniform vec4 shadowColor;
#endif
#ifdef OUTLINE_FILL_TEXTURE
uniform sampler2D outlineFillTexture;
#elif defined(ENABLE_OUTLINE)
uniform vec4 outlineColor;
#endif
#ifdef BACKGROUND_FILL_TEXTURE
uniform sampler2D backgroundFillTexture;
#elif defined(ENABLE_BACKGROUND)
uniform vec4 backgroundColor;
#endif

vec4 mainFill() {
#ifdef MAIN_FILL_TEXTURE
    return texture2D(mainFillTexture, varFill);
#else
    return mainColor;
#endif
}

float coverage(float offset) {
    float value = texture2D(mainTexture, varAtlas).r;
#ifdef ENABLE_SDF
    // 0.5 is the glyph's edge; the width of the ramp follows the screen-space derivative
    // where it exists, else a fixed band softened for small glyphs.
    float edge = 0.5 - offset;
    float width = mix(0.06, 0.12, clamp(multisampleBlend, 0.0, 1.0));
    return smoothstep(edge - width, edge + width, value);
#else
    return value;
#endif
}

void main() {
    vec4 color = vec4(0.0);
    float alpha = 0.0;
    if (varIdentifier > 0.35) {
#ifdef ENABLE_BACKGROUND
#ifdef BACKGROUND_FILL_TEXTURE
        color = texture2D(backgroundFillTexture, varFill);
#else
        color = backgroundColor;
#endif
        alpha = 1.0;
#endif
    } else if (varIdentifier > 0.25) {
#ifdef ENABLE_OUTLINE
#ifdef OUTLINE_FILL_TEXTURE
        color = texture2D(outlineFillTexture, varFill);
#else
        color = outlineColor;
#endif
        alpha = coverage(varSdfOffset);
#endif
    } else if (varIdentifier > 0.15) {
#ifdef ENABLE_SHADOW
#ifdef SHADOW_FILL_TEXTURE
        color = texture2D(shadowFillTexture, varFill);
#else
        color = shadowColor;
#endif
        alpha = coverage(0.0);
#endif
    } else if (varIdentifier > 0.05) {
        vec4 texel = texture2D(colorTexture, varAtlas);
        color = vec4(texel.rgb * mainFill().rgb, texel.a * mainFill().a);
        alpha = 1.0;
    } else {
        color = mainFill();
        alpha = coverage(0.0);
    }
    float a = color.a * alpha;
    gl_FragColor = vec4(color.rgb * a, a);
}
#endif
