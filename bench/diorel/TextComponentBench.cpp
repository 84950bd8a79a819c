// The text component's frame: an unchanged text against the capture alone (the overhead is
// the change tests and the pass update), and a relayout with a mesh rebuild of 1,000 glyphs
// against HarfBuzz shaping the same text.

#include <benchmark/benchmark.h>

#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Text/Components/tests/SilentRenderer.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "bench/support/PairedRatio.h"

using namespace BV::Diorel;

namespace {

// Drives a text component outside an application: TextScene joins a scene, a font read from this
// directory, a camera and a silent renderer, and its frame() captures the component's state and
// then renders from it. Each benchmark calls frame() once before timing, so the first frame's work
// is not charged to the measured ones. The unchanged case then repeats the frame as it is, while
// the relayout case alters the letter spacing before each one.
const std::string DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";

struct TextScene {
    explicit TextScene(const std::string& content) {
        object = scene->addSceneObject("text");
        text = std::make_shared<Components::Text>();
        object->addComponent(text);
        font = std::make_shared<Primitives::Font>(scene.get(), BV::uid());
        font->setProvider(std::make_shared<Resources::BinFileProvider>(
            scene.get(), BV::IO::FileInfo("DejaVuSans.ttf", DEJAVU_DIR, 2)));
        text->setFont(font);
        text->setText(content);
        environment.glyphLoader = Infrastructure::GlyphLoader::of(*scene);
        camera.type = 0;
        camera.fieldOfView = 1.0f;
        camera.width = camera.height = 720;
        camera.view[3][2] = -10.0f;
    }
    // The capture must come first, since rendering reads the state it returns. That state is
    // replaced on every call, while runtime is carried over from one frame to the next.
    bool frame() {
        state = text->prepareFrameState();
        return Components::Text::onRenderText(environment, &renderer, nullptr, camera, state, runtime);
    }

    // Members are destroyed in reverse order: the font, text and object handles go before the
    // scene, and the scene before this backend. The font was given a raw pointer to the scene, so
    // keep that order.
    Testing::MemoryBackend textures;
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::Text> text;
    std::shared_ptr<Primitives::Font> font;
    Components::Text::EnvironmentState environment;
    Components::Text::CameraArgs camera;
    Testing::SilentRenderer renderer;
    Components::Text::FrameState state;
    Components::Text::RuntimeState runtime;
};

// Appends whole sentences and then cuts. The sentence has 84 characters, so 1,000 takes 12 copies
// (1,008) and drops the last 8. The text is ASCII, so bytes equal characters, and spaces count
// too.
std::string glyphs(std::size_t count) {
    const std::string words = "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly. ";
    std::string out;
    while (out.size() < count)
        out += words;
    return out.substr(0, count);
}

void BM_UnchangedTextFrame(benchmark::State& state) {
    TextScene s("Hello, text component");
    s.frame();
    // The baseline is the first half of frame(), so the ratio shows what onRenderText adds.
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(s.frame()); }); },
        [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(s.text->prepareFrameState()); }); });
}
BENCHMARK(BM_UnchangedTextFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RelayoutThousandGlyphs(benchmark::State& state) {
    const std::string content = glyphs(1000);
    TextScene s(content);
    // Switched on before the warm-up frame, so that the first timed relayout does not include the
    // change.
    s.text->getDropshadowSettings()->setEnabled(true);
    s.frame();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, (DEJAVU_DIR + "DejaVuSans.ttf").c_str(), 0, &face);
    // A width of 0 means the same as the height, so 48 pixels both ways.
    FT_Set_Pixel_Sizes(face, 0, 48);
    // No destroy callback is passed, so the HarfBuzz font does not own the face, which must stay
    // open until the font is destroyed.
    hb_font_t* font = hb_ft_font_create(face, nullptr);
    float spacing = 0.0f;
    BenchSupport::runPaired(
        state,
        [&] {
            // A letter spacing beyond the tolerance relays out and rebuilds; glyphs stay loaded.
            spacing = spacing == 0.0f ? 0.01f : 0.0f;
            // Set outside the timed lambda, so just the frame that reacts to it is measured.
            s.text->setLetterSpacing(spacing);
            return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(s.frame()); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Creating and destroying the buffer is part of the baseline's time.
                hb_buffer_t* buffer = hb_buffer_create();
                hb_buffer_add_utf8(buffer, content.data(), static_cast<int>(content.size()), 0,
                                   static_cast<int>(content.size()));
                // Fills in direction, script and language from the text; hb_shape needs the
                // direction to be set.
                hb_buffer_guess_segment_properties(buffer);
                hb_shape(font, buffer, nullptr, 0);
                // Shaping replaces the characters in the buffer with glyphs, so this length is a
                // glyph count.
                benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
                hb_buffer_destroy(buffer);
            });
        },
        1000);
    // Released in reverse order of creation: the font uses the face, and the face belongs to the
    // library.
    hb_font_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RelayoutThousandGlyphs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
