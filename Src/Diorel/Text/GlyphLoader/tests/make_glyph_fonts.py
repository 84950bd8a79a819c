#!/usr/bin/env python3
"""Writes the glyph loader's test fonts and a fontconfig file that shows them beside the
Debian fonts:
  Metrics1000.ttf  1000 units per em, ascender 800, descender -200, height 1200, underline
                   -100 / 50 (FreeType takes half the thickness off the post table's -75),
                   a 'kern' pair A V of -80, an "fi" ligature with a GDEF caret at 300, and a
                   variation sequence (cmap 14) for "a" with U+FE0F
  Units2048.ttf    2048 units per em, ascender 1901, no PostScript name
  Flat.ttf         ascender equal to descender (both 0)
  Strikes.ttf      outlines with sbix colour strikes of 20 and 40 pixels per em
  BigColor.ttf     one sbix strike of 200 pixels per em, 40 colour glyphs for U+E000...
usage: make_glyph_fonts.py OUTDIR
"""
import os
import struct
import sys
import zlib

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
from fontTools.ttLib.tables import sbixStrike, sbixGlyph


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def png(width, height, rgba):
    raw = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def build(path, upem, names, glyphs, cmap, metrics, ascent, descent, advance, ps_name=True, uvs=None,
          features=None, kern=None, strikes=None, os2=None):
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap, uvs=uvs)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (advance, 0) for n in names})
    fb.setupHorizontalHeader(ascent=ascent, descent=descent, lineGap=metrics.get("lineGap", 0))
    family = os.path.splitext(os.path.basename(path))[0]
    name = {"familyName": "Quor " + family, "styleName": "Regular"}
    if ps_name:
        name["psName"] = "Quor" + family + "-Regular"
    fb.setupNameTable(name)
    fb.setupOS2(**(os2 or {"sTypoAscender": ascent, "sTypoDescender": descent, "usWinAscent": ascent,
                           "usWinDescent": -descent}))
    fb.setupPost(underlinePosition=metrics.get("underlinePosition", -100),
                 underlineThickness=metrics.get("underlineThickness", 50))
    if features:
        addOpenTypeFeaturesFromString(fb.font, features)
    if kern:
        table = newTable("kern")
        table.version = 0
        sub = KernTable_format_0()
        sub.version, sub.coverage, sub.format, sub.kernTable = 0, 1, 0, kern
        table.kernTables = [sub]
        fb.font["kern"] = table
    if strikes:
        table = newTable("sbix")
        for ppem, images in strikes.items():
            strike = sbixStrike.Strike(ppem=ppem, resolution=72)
            for glyph_name, (w, h, colour) in images.items():
                strike.glyphs[glyph_name] = sbixGlyph.Glyph(glyphName=glyph_name, graphicType="png ",
                                                            originOffsetX=0, originOffsetY=0,
                                                            imageData=png(w, h, colour))
            table.strikes[ppem] = strike
        fb.font["sbix"] = table
    fb.save(path)


def main(out):
    letters = ["A", "V", "a", "f", "i"]
    names = [".notdef", "space"] + letters + ["f_i"]
    glyphs = {".notdef": box(50, 0, 450, 700), "space": empty(), "f_i": box(50, 0, 550, 700)}
    for k, letter in enumerate(letters):
        glyphs[letter] = box(50 + 10 * k, 0, 450, 700)
    cmap = {0x20: "space"}
    cmap.update({ord(c): c for c in letters})
    build(os.path.join(out, "Metrics1000.ttf"), 1000, names, glyphs, cmap,
          {"lineGap": 200, "underlinePosition": -75, "underlineThickness": 50}, 800, -200, 600,
          uvs=[(ord("a"), 0xFE0F, None)],
          features="feature liga { sub f i by f_i; } liga;\ntable GDEF { LigatureCaretByPos f_i 300; } GDEF;",
          kern={("A", "V"): -80})
    build(os.path.join(out, "Units2048.ttf"), 2048, names[:3], {n: glyphs[n] for n in names[:3]},
          {0x20: "space", ord("A"): "A"}, {}, 1901, -147, 1200, ps_name=False)
    build(os.path.join(out, "Flat.ttf"), 1000, names[:3], {n: glyphs[n] for n in names[:3]},
          {0x20: "space", ord("A"): "A"}, {}, 0, 0, 600,
          os2={"sTypoAscender": 0, "sTypoDescender": 0, "usWinAscent": 0, "usWinDescent": 0})
    red = (255, 0, 0, 255)
    build(os.path.join(out, "Strikes.ttf"), 1000, names[:3], {n: glyphs[n] for n in names[:3]},
          {0x20: "space", ord("A"): "A"}, {}, 800, -200, 1000,
          strikes={20: {"A": (16, 20, red)}, 40: {"A": (32, 40, red)}})
    colour_names = [".notdef", "space"] + ["c%02d" % k for k in range(40)]
    colour_glyphs = {n: box(0, 0, 1000, 1000) for n in colour_names}
    colour_glyphs["space"] = empty()
    colour_cmap = {0x20: "space"}
    colour_cmap.update({0xE000 + k: "c%02d" % k for k in range(40)})
    images = {"c%02d" % k: (200, 200, (k * 6, 255 - k * 6, 128, 255)) for k in range(40)}
    build(os.path.join(out, "BigColor.ttf"), 1000, colour_names, colour_glyphs, colour_cmap, {}, 800, -200, 1000,
          strikes={200: images})
    with open(os.path.join(out, "fonts.conf"), "w", encoding="utf-8") as conf:
        conf.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                   "  <dir>/usr/share/fonts</dir>\n  <dir>%s</dir>\n"
                   "  <cachedir>/var/cache/fontconfig</cachedir>\n  <cachedir>%s/cache</cachedir>\n"
                   "</fontconfig>\n" % (out, out))


if __name__ == "__main__":
    main(sys.argv[1])
