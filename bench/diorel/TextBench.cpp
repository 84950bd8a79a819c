// 3-D text: tracing and extrusion of the printable letters of a TrueType and a CFF font,
// against FreeType's own decomposition with a fixed curve split tessellated by GLU; and our
// ear clipper against GLU on the same caps.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_GLYPH_H

#include "Src/Common/Geometry/EarClipper.h"
#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"
#include "Src/Diorel/Text/Layout/TextLayout.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphInfoMaker.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"
#include "Src/Diorel/Text/Primitives/tests/GluTessellator.h"
#include "bench/support/PairedRatio.h"

using namespace BV::Diorel::Primitives;
using BV::Common::EarClipRing;
using BV::Diorel::Testing::TestFace;

namespace {

// Times glyph geometry and text layout, with the benchmark argument choosing the font from this
// array. Letters copies the glyph outlines out of the face before timing starts, so font loading
// is not measured. One benchmark runs the path from outline to triangles on both sides, with
// decompose and its Rings callbacks feeding GLU; another prepares flattened caps up front and
// times triangulation alone. The last lays out synthetic glyphs and needs no font file. Triangle
// totals are published as counters once runPaired has returned.
const std::string FONTS[] = {BV::Diorel::Testing::DEJAVU_SANS, BV::Diorel::Testing::FREE_SERIF};

// FreeType's walk with every curve cut into 8 straight pieces, one ring per contour.
struct Rings {
    std::vector<EarClipRing> rings;
    // The pen position in FreeType's units. The curve callbacks receive only control points and
    // the end point, so each callback must store its end here as the start of the next segment.
    FT_Vector current{};

    // FreeType's outline coordinates are 26.6 fixed point, so 96 becomes 1.5. A ring must already
    // exist, which holds because FreeType calls move before anything else in a contour.
    void to(double x, double y) { rings.back().push_back({x / 64.0, y / 64.0}); }
    // Starts a new ring at each contour. The user pointer is the Rings object handed to
    // FT_Outline_Decompose, and returning 0 tells FreeType to go on; another value would stop the
    // walk.
    static int move(const FT_Vector* p, void* user) {
        auto& self = *static_cast<Rings*>(user);
        self.rings.emplace_back();
        self.to(static_cast<double>(p->x), static_cast<double>(p->y));
        self.current = *p;
        return 0;
    }
    // FreeType also closes each contour back to its start, so the last point of a ring repeats the
    // first.
    static int line(const FT_Vector* p, void* user) {
        auto& self = *static_cast<Rings*>(user);
        self.to(static_cast<double>(p->x), static_cast<double>(p->y));
        self.current = *p;
        return 0;
    }
    static int conic(const FT_Vector* c, const FT_Vector* p, void* user) {
        auto& self = *static_cast<Rings*>(user);
        const FT_Vector a = self.current;
        // Starts at 1 because the start point is already in the ring; at i = 8, s is 0 and the
        // point lands exactly on p. With x values 0, 64 and 128 for start, control and end, i = 4
        // gives 32 + 32 = 64, stored as 1.0.
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, s = 1.0 - t;
            self.to(s * s * a.x + 2 * s * t * c->x + t * t * p->x, s * s * a.y + 2 * s * t * c->y + t * t * p->y);
        }
        self.current = *p;
        return 0;
    }
    static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* user) {
        auto& self = *static_cast<Rings*>(user);
        const FT_Vector a = self.current;
        // The same eight steps with cubic weights, which at t = 0.5 are 1/8, 3/8, 3/8 and 1/8. For
        // x values 0, 0, 64, 64 that is 24 + 8 = 32, stored as 0.5.
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, s = 1.0 - t;
            self.to(s * s * s * a.x + 3 * s * s * t * c1->x + 3 * s * t * t * c2->x + t * t * t * p->x,
                    s * s * s * a.y + 3 * s * s * t * c1->y + 3 * s * t * t * c2->y + t * t * t * p->y);
        }
        self.current = *p;
        return 0;
    }
};

std::vector<EarClipRing> decompose(const FT_Outline& source) {
    // FreeType wants a non-const pointer, hence the local copy. It is shallow and still shares the
    // point arrays of source.
    FT_Outline outline = source;
    // The two trailing zeros are shift and delta, so coordinates reach the callbacks unscaled. An
    // outline without contours triggers no callback and yields no rings.
    FT_Outline_Funcs funcs{&Rings::move, &Rings::line, &Rings::conic, &Rings::cubic, 0, 0};
    Rings rings;
    FT_Outline_Decompose(&outline, &funcs, &rings);
    return rings.rings;
}

// The outlines of the printable characters, copied out of the face.
struct Letters {
    explicit Letters(const std::string& path) : face(path, true) {
        for (char c : face.printable()) {
            FT_Glyph glyph = nullptr;
            // A face has a single glyph slot that the next load overwrites, so every glyph is
            // copied into an object of its own.
            FT_Get_Glyph(face.load(static_cast<char32_t>(c)), &glyph);
            glyphs.push_back(glyph);
        }
    }
    // The destructor body runs before the members are destroyed, so the glyphs are released while
    // face still exists.
    ~Letters() {
        for (FT_Glyph glyph : glyphs)
            FT_Done_Glyph(glyph);
    }
    // The cast is valid only for glyphs in outline format. The reference points into the glyph and
    // lives as long as this object.
    const FT_Outline& outline(std::size_t i) const { return reinterpret_cast<FT_OutlineGlyph>(glyphs[i])->outline; }

    TestFace face;
    std::vector<FT_Glyph> glyphs;
};

void TraceAndExtrude(benchmark::State& state) {
    const Letters letters(FONTS[state.range(0)]);
    BV::Diorel::Testing::GluTessellator glu;
    const ExtrudeParameters parameters;
    std::size_t ours = 0, theirs = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Both totals restart on every pass, so the counters show the triangles of one
                // pass and not a sum that grows with the number of repetitions.
                ours = 0;
                for (std::size_t i = 0; i < letters.glyphs.size(); ++i)
                    ours += extrude(letters.outline(i), parameters).faces.size();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                theirs = 0;
                for (std::size_t i = 0; i < letters.glyphs.size(); ++i)
                    theirs += glu.triangulate(decompose(letters.outline(i))).size() / 3;
            });
        },
        static_cast<std::int64_t>(letters.glyphs.size()));
    // Reads a counter that runPaired has to fill in first, so this must follow it. The value is
    // taken as nanoseconds per glyph: 500 ns gives 1e-3 / 5e-7 = 2,000 glyphs per millisecond.
    state.counters["glyphs_per_ms"] = 1e-3 / (state.counters["measured_ns"] * 1e-9);
    state.counters["triangles"] = static_cast<double>(ours);
    state.counters["baseline_triangles"] = static_cast<double>(theirs);
}

void EarClipVersusGlu(benchmark::State& state) {
    const Letters letters(FONTS[state.range(0)]);
    std::vector<std::vector<EarClipRing>> caps;
    // Tracing and splitting happen here, outside the timing. A letter can add several caps, one
    // for each shape it splits into, so caps are counted separately from glyphs.
    for (std::size_t i = 0; i < letters.glyphs.size(); ++i)
        for (const PolygonWithHoles& shape :
             splitPolygonIntoOrientedShapes(traceOutline(letters.outline(i), 1.0), ExtrudeParameters::HoleMode::Full)) {
            std::vector<EarClipRing> rings;
            const auto add = [&](const Polygon& polygon) {
                EarClipRing ring;
                // Taking only the first vertex of each edge lists a corner shared by two edges
                // once.
                for (const auto& edge : polygon.edges)
                    ring.push_back({edge.firstVertex.x, edge.firstVertex.y});
                rings.push_back(std::move(ring));
            };
            // The boundary is always ring 0 and the holes follow it; both triangulators get the
            // rings in this order.
            add(shape.boundary);
            for (const Polygon& hole : shape.holes)
                add(hole);
            caps.push_back(std::move(rings));
        }
    BV::Diorel::Testing::GluTessellator glu;
    std::size_t ours = 0, theirs = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                ours = 0;
                for (const auto& rings : caps)
                    ours += BV::Common::earClip(rings).size() / 3;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                theirs = 0;
                for (const auto& rings : caps)
                    theirs += glu.triangulate(rings).size() / 3;
            });
        },
        static_cast<std::int64_t>(caps.size()));
    // The item count given above is the number of caps, so times here are per cap and not per
    // glyph.
    state.counters["triangles"] = static_cast<double>(ours);
    state.counters["baseline_triangles"] = static_cast<double>(theirs);
}

}  // namespace

// 0: DejaVu Sans (TrueType), 1: FreeSerif (CFF).
BENCHMARK(TraceAndExtrude)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EarClipVersusGlu)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {
// 1,000 glyphs in words of five, wrapped into a 200-pixel rectangle, against a bare
// greedy wrap loop over the same advances.
void WrappedLayoutVersusGreedyLoop(benchmark::State& state) {
    constexpr int GLYPHS = 1000;
    BV::Diorel::Testing::GlyphInfoMaker maker(8, 2);
    maker.run(0);
    std::vector<int> advances;
    for (int i = 0; i < GLYPHS; ++i) {
        // Five glyphs and then a space, with the advances repeating in every word: 5, 6, 7, 5, 6
        // and 5 for the space, 34 pixels in all. The same advances go to maker and to the plain
        // array, which must stay in step.
        const bool space = i % 6 == 5;
        if (space)
            maker.space(5);
        else
            maker.glyph(4 + i % 3, 8, 5 + i % 3);
        advances.push_back(space ? 5 : 5 + i % 3);
    }
    using TextLayout = BV::Diorel::Infrastructure::TextLayout<BV::Diorel::Infrastructure::GlyphTextures>;
    const TextLayout::ReloadCallback none;
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // The layout is built and destroyed inside the timed lambda, so both costs count.
                const TextLayout layout({0, 0, 200, 1000}, maker.info, none, false,
                                        BV::Diorel::Infrastructure::TextOverflow::Horizontal::Wrap, 0.0f,
                                        BV::Diorel::Infrastructure::TextOverflow::Vertical::Overflow,
                                        BV::Diorel::Alignment::Horizontal::Left, BV::Diorel::Alignment::Vertical::Top);
                sink += layout.glyphs.size();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                float x = 0.0f;
                std::size_t lines = 1;
                for (int advance : advances) {
                    // Breaks before the glyph that would pass 200, with no regard for words. On
                    // the first line five words take 170 and the sixth reaches 199, so its space
                    // (204) opens line two; that line then breaks inside a word, at 198 + 6.
                    if (x + static_cast<float>(advance) > 200.0f) {
                        ++lines;
                        x = 0.0f;
                    }
                    x += static_cast<float>(advance);
                }
                sink += lines;
            });
        },
        GLYPHS);
    // Both sides add to sink, and using it here keeps their loops from being optimized away.
    benchmark::DoNotOptimize(sink);
}
}  // namespace
BENCHMARK(WrappedLayoutVersusGreedyLoop)->UseManualTime();
