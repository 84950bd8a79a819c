// The glyph loader: our distance fields against FreeType's bitmap distance fields and
// OpenCV's exact distance transform on the same glyph bitmaps (time ratio and the largest
// difference in pixels of distance), and a 200-glyph request, cold (a new loader) and warm
// (every image cached), against shaping with HarfBuzz and rendering every glyph with FreeType.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include <hb-ft.h>
#include <hb.h>
#include <opencv2/imgproc.hpp>

#include "Src/Common/IO/File.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "bench/support/PairedRatio.h"

using namespace BV::Diorel;
using Impl = Infrastructure::GlyphLoader::GlyphLoaderImpl;

namespace {

// Measures the glyph loader at two levels: the distance field made from a single bitmap, and a
// whole text request. The field benchmarks share one set of letter bitmaps, time field generation
// on each side, and compare the two fields outside the timed parts, reporting the largest gap as a
// counter. The request benchmark runs with a reused loader or a new one, and its baseline shapes
// the same text and renders each resulting glyph. The FreeType struct supplies the face for all of
// them, and its pixel size has to be set before glyphs are loaded.
const std::string DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";
// Built from DEJAVU_DIR, which must therefore stay defined above it; globals in one source file
// are initialised in order.
const std::string DEJAVU = DEJAVU_DIR + "DejaVuSans.ttf";
// Distance range and padding in pixels. The FreeType setting, the padding of every field and both
// byte-to-distance conversions use it, so the fields line up only while they share this value.
constexpr int SPREAD = 15;

struct FreeType {
    FreeType() {
        FT_Init_FreeType(&library);
        // The "bsdf" module makes distance fields from bitmaps, as opposed to outlines, and its
        // spread has to match ours for the two fields to have equal size and scale.
        FT_Property_Set(library, "bsdf", "spread", &SPREAD);
        FT_New_Face(library, DEJAVU.c_str(), 0, &face);
        FT_Set_Pixel_Sizes(face, 0, 109);  // the distance-field size of the loader: 128 from ascender to descender
    }
    ~FreeType() {
        // The face belongs to the library, so it is released first.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Coverage bitmaps of the letters, rows packed.
struct Bitmaps {
    explicit Bitmaps(FreeType& ft) {
        // In ASCII this range also holds six punctuation characters between 'Z' and 'a'. The
        // isalpha test drops them and leaves 52 letters.
        for (char c = 'A'; c <= 'z'; ++c) {
            if (!std::isalpha(static_cast<unsigned char>(c)))
                continue;
            FT_Load_Char(ft.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER);
            // The slot's bitmap is replaced by the next load, so its size and pixels are copied
            // out. Rows are copied one by one because pitch can exceed width: with width 70 and
            // pitch 72, two bytes are left behind per row.
            const FT_Bitmap& b = ft.face->glyph->bitmap;
            letters.push_back(c);
            sizes.push_back({static_cast<int>(b.width), static_cast<int>(b.rows)});
            pixels.emplace_back();
            for (unsigned y = 0; y < b.rows; ++y)
                pixels.back().insert(pixels.back().end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
        }
    }
    // Returns a view, not a copy: the buffer points into pixels[i], so it is valid only while this
    // object lives and its pixels stay unchanged. Rows are packed, which makes pitch equal to
    // width.
    FT_Bitmap bitmap(std::size_t i) {
        FT_Bitmap b{};
        b.width = static_cast<unsigned>(sizes[i].x);
        b.rows = static_cast<unsigned>(sizes[i].y);
        b.pitch = sizes[i].x;
        b.buffer = pixels[i].data();
        b.pixel_mode = FT_PIXEL_MODE_GRAY;
        b.num_grays = 256;
        return b;
    }
    std::vector<char> letters;
    std::vector<glm::ivec2> sizes;
    std::vector<std::vector<uint8_t>> pixels;
};

// Our bytes as signed distances in pixels, positive inside.
double ourDistance(uint8_t value) { return (value - 127.5) / (255.0 / (2.0 * SPREAD)); }

// The backend is declared first, so it exists before the scene is made and is destroyed after it.
struct LoaderScene {
    BV::Diorel::Testing::MemoryBackend textures;
    std::unique_ptr<Scene> scene = BV::Diorel::Testing::makeScene();
};

std::string twoHundredGlyphs() {
    const std::string words = "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly. ";
    std::string text;
    // The sentence has 84 characters, so three copies (252) are joined and cut to 200. The text is
    // plain ASCII, so bytes equal characters and the cut can't split one.
    while (text.size() < 200)
        text += words;
    return text.substr(0, 200);
}

void BM_DistanceFieldAgainstFreeType(benchmark::State& state) {
    FreeType ft;
    Bitmaps bitmaps(ft);
    LoaderScene lens;
    Impl impl(lens.scene.get());
    double largest = 0.0;
    BenchSupport::runPaired(
        state,
        [&] {
            double seconds = 0.0;
            for (std::size_t i = 0; i < bitmaps.letters.size(); ++i)
                seconds += BenchSupport::secondsOf(
                    [&] { benchmark::DoNotOptimize(impl.GenerateSDF(bitmaps.bitmap(i), SPREAD, SPREAD)); });
            return seconds;
        },
        [&] {
            double seconds = 0.0;
            for (std::size_t i = 0; i < bitmaps.letters.size(); ++i) {
                // Rendering the field replaces the coverage bitmap in the slot, so the letter is
                // loaded again for each run, outside the timed part.
                FT_Load_Char(ft.face, static_cast<FT_ULong>(bitmaps.letters[i]), FT_LOAD_RENDER);
                seconds += BenchSupport::secondsOf([&] { FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_SDF); });
                // FreeType's field: 128 on the edge, spread pixels across 128 steps, inside up.
                const FT_Bitmap& theirs = ft.face->glyph->bitmap;
                const auto& ours = impl.GenerateSDF(bitmaps.bitmap(i), SPREAD, SPREAD);
                // The spread is added on all four sides: a 40 × 50 bitmap gives a 70 × 80 field.
                const int w = bitmaps.sizes[i].x + 2 * SPREAD, h = bitmaps.sizes[i].y + 2 * SPREAD;
                // The pixel comparison needs identical grids. A letter whose sizes differ adds to
                // the time but not to the largest difference.
                if (static_cast<int>(theirs.width) != w || static_cast<int>(theirs.rows) != h)
                    continue;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Our field has no row padding, so w is its stride, whereas FreeType's
                        // rows are stepped by pitch. A byte of 170 means (170 − 127.5) / 8.5 = 5
                        // pixels inside; FreeType's 192 means 64 / 128 · 15 = 7.5.
                        const double a = ourDistance(ours[static_cast<std::size_t>(y) * w + x]);
                        const double b = (theirs.buffer[y * theirs.pitch + x] - 128.0) / 128.0 * SPREAD;
                        // Bytes saturate near the spread, where a difference would show clamping
                        // and not accuracy, so only distances below 14 pixels on both sides count.
                        if (std::abs(a) < SPREAD - 1 && std::abs(b) < SPREAD - 1)
                            largest = std::max(largest, std::abs(a - b));
                    }
            }
            return seconds;
        },
        static_cast<std::int64_t>(bitmaps.letters.size()));
    state.counters["largest_difference_px"] = largest;
}
BENCHMARK(BM_DistanceFieldAgainstFreeType)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DistanceFieldAgainstOpenCV(benchmark::State& state) {
    FreeType ft;
    Bitmaps bitmaps(ft);
    LoaderScene lens;
    Impl impl(lens.scene.get());
    double largest = 0.0;
    BenchSupport::runPaired(
        state,
        [&] {
            double seconds = 0.0;
            for (std::size_t i = 0; i < bitmaps.letters.size(); ++i)
                seconds += BenchSupport::secondsOf(
                    [&] { benchmark::DoNotOptimize(impl.GenerateSDF(bitmaps.bitmap(i), SPREAD, SPREAD)); });
            return seconds;
        },
        [&] {
            double seconds = 0.0;
            for (std::size_t i = 0; i < bitmaps.letters.size(); ++i) {
                const int w = bitmaps.sizes[i].x + 2 * SPREAD, h = bitmaps.sizes[i].y + 2 * SPREAD;
                cv::Mat inside(h, w, CV_8U, cv::Scalar(0));
                // The inner Mat wraps the stored pixels without copying. The copy lands in the
                // middle of the zeroed image, because a region of a Mat shares its storage.
                cv::Mat(bitmaps.sizes[i].y, bitmaps.sizes[i].x, CV_8U, bitmaps.pixels[i].data())
                    .copyTo(inside(cv::Rect(SPREAD, SPREAD, bitmaps.sizes[i].x, bitmaps.sizes[i].y)));
                cv::Mat toOutside, toInside;
                seconds += BenchSupport::secondsOf([&] {
                    // The comparison yields 255 or 0, so ~mask is the exact complement. Coverage
                    // 128 counts as inside, 127 as outside.
                    cv::Mat mask = inside >= 128;
                    // Each transform gives the distance to the nearest zero pixel: the first is
                    // nonzero only inside the glyph, the second only outside.
                    cv::distanceTransform(mask, toOutside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
                    cv::distanceTransform(~mask, toInside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
                });
                const auto& ours = impl.GenerateSDF(bitmaps.bitmap(i), SPREAD, SPREAD);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // One of the two terms is zero at each pixel, so the difference is signed
                        // and positive inside. Distances run between pixel centres, so the pixels
                        // on either side of a straight edge read +1 and −1.
                        const double b = toOutside.at<float>(y, x) - toInside.at<float>(y, x);
                        const double a = ourDistance(ours[static_cast<std::size_t>(y) * w + x]);
                        if (std::abs(a) < SPREAD - 1 && std::abs(b) < SPREAD - 1)
                            largest = std::max(largest, std::abs(a - b));
                    }
            }
            return seconds;
        },
        static_cast<std::int64_t>(bitmaps.letters.size()));
    state.counters["largest_difference_px"] = largest;
}
BENCHMARK(BM_DistanceFieldAgainstOpenCV)->UseManualTime()->Unit(benchmark::kMicrosecond);

// HarfBuzz shaping and FreeType rendering of every glyph: what a request does without
// its runs, cache and atlas.
double shapeAndRender(FT_Face face, const std::string& text) {
    return BenchSupport::secondsOf([&] {
        hb_font_t* font = hb_ft_font_create(face, nullptr);
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        // Fills in direction, script and language from the text, which shaping needs to have set.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            // After shaping, codepoint holds a glyph index and not a character, hence
            // FT_Load_Glyph. Repeated letters are rendered again each time.
            FT_Load_Glyph(face, infos[i].codepoint, FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        }
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
    });
}

void BM_GlyphRequest(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const std::string text = twoHundredGlyphs();
    LoaderScene lens;
    auto font = std::make_shared<Primitives::Font>(lens.scene.get(), BV::uid());
    font->setProvider(std::make_shared<Resources::BinFileProvider>(lens.scene.get(),
                                                                   BV::IO::FileInfo("DejaVuSans.ttf", DEJAVU_DIR, 2)));
    // Read once up front, so the cold baseline's open involves no disk access. FreeType doesn't
    // copy a memory font, so these bytes must outlive every face opened on them.
    const std::vector<uint8_t> bytes = BV::IO::File::openRead(DEJAVU).readAllBytes();
    FreeType ft;
    // Replaces the 109 set by the constructor, so the warm baseline renders at the size the cold
    // one sets for its own face.
    FT_Set_Pixel_Sizes(ft.face, 0, 41);
    auto kept = std::make_unique<Infrastructure::GlyphLoader>(lens.scene.get());
    // An untimed first request, so that the warm runs find the images already cached.
    kept->loadGlyphs(text, {font.get()}, 0, 48, true, {}, false);
    BenchSupport::runPaired(
        state,
        [&] {
            if (warm)
                return BenchSupport::secondsOf(
                    [&] { benchmark::DoNotOptimize(kept->loadGlyphs(text, {font.get()}, 0, 48, true, {}, false)); });
            return BenchSupport::secondsOf([&] {
                // Construction and destruction both fall inside the timed lambda, so a cold run
                // pays for the loader's whole life.
                Infrastructure::GlyphLoader fresh(lens.scene.get());
                benchmark::DoNotOptimize(fresh.loadGlyphs(text, {font.get()}, 0, 48, true, {}, false));
            });
        },
        [&] {
            if (warm)
                return shapeAndRender(ft.face, text);
            FT_Face face = nullptr;
            const double open = BenchSupport::secondsOf([&] {
                FT_New_Memory_Face(ft.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
                FT_Set_Pixel_Sizes(face, 0, 41);
            });
            const double seconds = open + shapeAndRender(face, text);
            // Closed after timing; the library stays open for the next run.
            FT_Done_Face(face);
            return seconds;
        },
        200);
}
BENCHMARK(BM_GlyphRequest)->Arg(0)->Arg(1)->ArgName("warm")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
