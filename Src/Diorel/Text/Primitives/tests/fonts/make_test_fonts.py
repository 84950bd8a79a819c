#!/usr/bin/env python3
"""Writes the tiny fonts of the glyph tests: exact coordinates (read unscaled, so one font
unit is one 26.6 unit). TrueType (quadratic, outer contours clockwise) and CFF (cubic, outer
contours counter-clockwise).

usage: make_test_fonts.py OUT.ttf OUT.otf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

CMAP = {ord(" "): "space", ord("a"): "square", ord("o"): "o", ord("n"): "nested", ord("c"): "circle",
        ord("x"): "far", ord("l"): "straight", ord("C"): "C"}


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def conic_circle(pen, cx, cy, r, clockwise, pieces=8):
    step = -2 * math.pi / pieces if clockwise else 2 * math.pi / pieces
    reach = r / math.cos(math.pi / pieces)
    on = [(round(cx + r * math.cos(k * step)), round(cy + r * math.sin(k * step))) for k in range(pieces)]
    off = [(round(cx + reach * math.cos((k + 0.5) * step)), round(cy + reach * math.sin((k + 0.5) * step)))
           for k in range(pieces)]
    pen.moveTo(on[0])
    for k in range(pieces):
        pen.qCurveTo(off[k], on[(k + 1) % pieces])
    pen.closePath()


def cubic_circle(pen, cx, cy, r, clockwise):
    k = 0.5523 * r
    if clockwise:
        pen.moveTo((cx, cy + r))
        pen.curveTo((cx + k, cy + r), (cx + r, cy + k), (cx + r, cy))
        pen.curveTo((cx + r, cy - k), (cx + k, cy - r), (cx, cy - r))
        pen.curveTo((cx - k, cy - r), (cx - r, cy - k), (cx - r, cy))
        pen.curveTo((cx - r, cy + k), (cx - k, cy + r), (cx, cy + r))
    else:
        pen.moveTo((cx, cy + r))
        pen.curveTo((cx - k, cy + r), (cx - r, cy + k), (cx - r, cy))
        pen.curveTo((cx - r, cy - k), (cx - k, cy - r), (cx, cy - r))
        pen.curveTo((cx + k, cy - r), (cx + r, cy - k), (cx + r, cy))
        pen.curveTo((cx + r, cy + k), (cx + k, cy + r), (cx, cy + r))
    pen.closePath()


def square_clockwise(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def square_counter_clockwise(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def truetype(path):
    shapes = {
        "space": lambda pen: None,
        "square": lambda pen: polygon(pen, [(64, 0), (64, 640), (640, 640), (640, 0)]),
        "o": lambda pen: (conic_circle(pen, 600, 500, 500, True), conic_circle(pen, 600, 500, 300, False)),
        "nested": lambda pen: (polygon(pen, square_clockwise(0, 0, 1000, 1000)),
                               polygon(pen, square_counter_clockwise(200, 200, 800, 800)),
                               polygon(pen, square_clockwise(400, 400, 600, 600))),
        "circle": lambda pen: conic_circle(pen, 500, 500, 400, True, 16),
        "far": lambda pen: polygon(pen, [(6401, -64), (6401, 640), (7000, 640), (7000, -64)]),
    }
    order = [".notdef"] + list(shapes)
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for code, name in CMAP.items() if name in shapes})
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name != ".notdef":
            shapes[name](pen)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    # The left side bearing is the glyph's own xMin, so that FreeType moves no point.
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({name: (1200, getattr(glyf[name], "xMin", 0)) for name in order})
    fb.setupHorizontalHeader(ascent=1600, descent=-400)
    fb.setupNameTable({"familyName": "GlyphShapes", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def cff(path):
    shapes = {
        "space": lambda pen: None,
        "o": lambda pen: (cubic_circle(pen, 600, 500, 500, False), cubic_circle(pen, 600, 500, 300, True)),
        "straight": lambda pen: (pen.moveTo((0, 0)), pen.curveTo((100, 0), (200, 0), (300, 0)),
                                 pen.lineTo((300, 300)), pen.lineTo((0, 300)), pen.closePath()),
        "C": lambda pen: cubic_circle(pen, 600, 500, 500, False),
    }
    order = [".notdef"] + list(shapes)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for code, name in CMAP.items() if name in shapes})
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(1200, None)
        if name != ".notdef":
            shapes[name](pen)
        charstrings[name] = pen.getCharString()
    fb.setupCFF("GlyphShapesCFF", {"FullName": "GlyphShapesCFF"}, charstrings, {})
    fb.setupHorizontalMetrics({name: (1200, 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "GlyphShapesCFF", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


if __name__ == "__main__":
    truetype(sys.argv[1])
    cff(sys.argv[2])
