// The Metal shader library on the Vulkan device: a permutation key's define
// set, and defines turned into the entry functions' constants by their rules.

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "Src/Diorel/Rendering/MtlRenderer/tests/MtlBackendTest.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "platform/metal/MetalLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using BV::PooledString;
using BV::Diorel::DiorelContext;

// Runs a Metal shader library from permutation key to compiled function. Keys become sets of
// define texts, those sets become values for the shader's specialisation constants, and broken
// sources must be refused with a message that says what failed. The later tests cover the layer
// above: a context that hands out libraries by source text, its bounded cache, and the one
// process-wide context that scene contexts share. That context and its registered factory outlive
// a single test, so exact counts are checked on a local context instead.
constexpr const char* CONSTANTS_SHADER = R"(#version 450
layout(constant_id = 0) const int vl_SkinBonesCount = 0;
layout(constant_id = 1) const bool vl_VertexBlending = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec4 position;
void main() { gl_Position = position * float(vl_SkinBonesCount + (vl_VertexBlending ? 1 : 0)); }
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
#endif
)";

// Matches the whole define text, name and value together: "vl_IsEditor 0" is not found by asking
// for "vl_IsEditor".
bool holds(const MtlShaderLibrary::DefineSet& set, const std::string& text) {
    return set.count(PooledString(text)) != 0;
}

class MtlShaderLibraryTest : public BV::Testing::MtlBackendTest {};

TEST_F(MtlShaderLibraryTest, AnEmptyKeyYieldsTheSystemAndAlwaysPresentDefines) {
    BV::Diorel::Resources::ShaderAcquireArgs key;
    key.blendMode = BV::Diorel::Primitives::BlendMode::Screen;
    const auto set = MtlShaderLibrary::definesOf(key);
    for (const char* text :
         {"VL_DEVICE_CLASS_A 0", "vl_MaxVaryingVec4 16", "vl_IsEditor 0", "vl_ExporterVersion 0", "vl_RenderingSpace 1",
          "vl_DepthBufferMode 0", "vl_AmbientLightMode_EnvironmentMap 3", "vl_EnvLightMode -1", "vl_BlendMode_Screen"})
        EXPECT_TRUE(holds(set, text)) << text;
    // A feature that is off has no entry at all, rather than one with a false value.
    EXPECT_FALSE(holds(set, "vl_VertexBlending"));
    // The modes go in as 1, 3, 2, out of numeric order, so the numbered defines show that slots
    // follow the order of adding and are not sorted.
    key.addAmbientLightMode(static_cast<BV::Diorel::Components::AmbientLightMode>(1));
    key.addAmbientLightMode(static_cast<BV::Diorel::Components::AmbientLightMode>(3));
    key.addAmbientLightMode(static_cast<BV::Diorel::Components::AmbientLightMode>(2));
    const auto lit = MtlShaderLibrary::definesOf(key);
    for (const char* text : {"vl_AmbientLightMode0 1", "vl_AmbientLightMode1 3", "vl_AmbientLightMode2 2",
                             "vl_EnvLightMode 2", "vl_AmbientLightsCount 3"})
        EXPECT_TRUE(holds(lit, text)) << text;
}

TEST_F(MtlShaderLibraryTest, DefinesFeedTheFunctionConstantsByTheirRules) {
    MtlShaderLibrary library(std::make_shared<const std::string>(CONSTANTS_SHADER));
    // Stops the test here on a mismatch, because the lookups by name below use at(), which throws
    // for a missing constant, and the value check assumes just these two.
    ASSERT_EQ(library.getVertexFunctionConstants().size(), 2u);
    struct Case {
        std::vector<std::string> defines;
        std::int32_t bones;
        std::uint32_t blending;
        std::string error;  // a part of the refusal
    };
    // Names must match in full, so "vl_SkinBonesCountExtra 5" leaves the bone count at its default
    // 0. A bare name means true for a bool but is refused for an int, and a name followed by a
    // space counts as having a value, an empty one, which is refused too.
    const Case cases[] = {
        {{}, 0, 0, ""},
        {{"vl_SkinBonesCount 3", "vl_VertexBlending"}, 3, 1, ""},
        {{"vl_SkinBonesCount 7", "vl_VertexBlending false"}, 7, 0, ""},
        {{"vl_VertexBlending 1"}, 0, 1, ""},
        {{"vl_SkinBonesCountExtra 5"}, 0, 0, ""},
        {{"vl_SkinBonesCount"}, 0, 0, "define \"vl_SkinBonesCount\" cannot be converted to int"},
        {{"vl_VertexBlending yes"}, 0, 0, "only true/false or 0/1 support for bool values vl_VertexBlending yes"},
        {{"vl_VertexBlending "}, 0, 0, "only true/false or 0/1 support for bool values"},
    };
    for (const Case& c : cases) {
        MtlShaderLibrary::DefineSet set;
        for (const auto& text : c.defines)
            set.insert(PooledString(text));
        // Prepared values carry only an index, so the name is resolved through the library's own
        // table.
        const auto index = [&](const char* name) {
            return static_cast<std::uint32_t>(library.getVertexFunctionConstants().at(name).index);
        };
        try {
            const auto values = library.prepareFunctionConstants(set, true);
            EXPECT_TRUE(c.error.empty()) << c.defines.front();
            for (const auto& value : values.values()) {
                // The bits are raw unsigned storage, hence the cast before comparing with the
                // signed count.
                if (value.index == index("vl_SkinBonesCount"))
                    EXPECT_EQ(static_cast<std::int32_t>(value.bits), c.bones);
                else
                    EXPECT_EQ(value.bits, c.blending);
            }
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // An empty search text is found in any message, so the check above cannot fail a case
            // that expects success; this one does.
            EXPECT_FALSE(c.error.empty()) << e.what();
        }
    }
}

TEST_F(MtlShaderLibraryTest, CompilationFailuresNameTheFunctionAndTheCompilerError) {
    // The source is compiled in the constructor, so the undeclared name already throws there.
    EXPECT_NE(BV_THROWN_MESSAGE(MtlShaderLibrary(std::make_shared<const std::string>(
                                    "#version 450\n#ifdef VERTEX_SHADER\nvoid main() { nonsense; }\n#endif\n")))
                  .find("Failed to create library from src, error:"),
              std::string::npos);
    // A source without a vertex section compiles; specialising its vertex function fails.
    auto library = std::make_shared<MtlShaderLibrary>(std::make_shared<const std::string>(
        "#version 450\n#ifdef FRAGMENT_SHADER\nlayout(location=0) out vec4 c;\nvoid main() { c = vec4(1); }\n#endif\n"));
    EXPECT_NE(BV_THROWN_MESSAGE(library->prepareFunction({}, true)).find("Vertex function compilation error"),
              std::string::npos);
    // The failed vertex request leaves the library usable: its fragment function can still be
    // prepared.
    EXPECT_NE(library->prepareFunction({}, false), nullptr);
}

TEST_F(MtlShaderLibraryTest, ContextCachesLibrariesBySourceText) {
    MtlContext context;
    EXPECT_FALSE(context.isSupported(MtlContext::Caps::FramebufferFetch));
    auto first = context.getShaderLibrary(std::make_shared<const std::string>(CONSTANTS_SHADER));
    // A separate string object with equal text, so a hit here proves the lookup compares contents
    // and not pointers.
    auto second = context.getShaderLibrary(std::make_shared<const std::string>(CONSTANTS_SHADER));
    EXPECT_EQ(first, second);
    EXPECT_EQ(context.getStats()->shaderLibraryRequests, 2u);
    EXPECT_EQ(context.getStats()->shaderLibraryHits, 1u);
    // Compilation time goes to the process's context, which the libraries report to.
    EXPECT_GT(MtlContext::current().getStats()->shaderLibraryTime, 0.0);

    MtlContext::RuntimeCache cache(2);
    // A miss is reported as null, so a stored null could not be told apart from an absent key.
    EXPECT_EQ(BV_THROWN_MESSAGE(cache.putInternal("a", nullptr)), "[Diorel Cache] cache cannot put nullptr value!");
    cache.putInternal("a", first);
    cache.putInternal("b", first);
    EXPECT_EQ(cache.get("a"), first);  // "a" is now the most recent
    // With room for two, and "a" just read, the order is "a" then "b"; adding "c" pushes out "b".
    cache.putInternal("c", first);
    EXPECT_EQ(cache.get("b"), nullptr) << "the least recently used entry goes";
    EXPECT_EQ(cache.get("a"), first);
    // The key is already present, so its entry is replaced and the size stays at two.
    cache.putInternal("a", second);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(MtlContextOwnership, EverySceneFrameworkContextHandsOutTheProcesssMetalContext) {
    // The factory is process-wide and may have been set earlier, so it is cleared to get a known
    // start.
    DiorelContext::registerMtlContextFactory(nullptr);
    DiorelContext without;
    EXPECT_EQ(without.getMtlContext(), nullptr) << "no Metal back end installed";
    MtlContext::registerWithSceneFramework();
    DiorelContext first;
    DiorelContext second;
    EXPECT_EQ(first.getMtlContext(), &MtlContext::current());
    EXPECT_EQ(first.getMtlContext(), first.getMtlContext());
    EXPECT_EQ(second.getMtlContext(), first.getMtlContext());
    // The earlier null answer was not remembered: the factory is consulted when the context is
    // requested, not when the DiorelContext is built.
    EXPECT_EQ(without.getMtlContext(), &MtlContext::current()) << "made on a later request";
}

}  // namespace
