// The replay records of the render-target providers: what a record keeps of a provider
// and what playing it back restores.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using Resources::DepthStencilRenderTargetProvider;
using Resources::RenderTargetProvider;
using Format = BV::Graphics::INativeTexture::Format;

// Records the resources through a registry that lives only for this call, so separate calls share
// no slots. The provider type cannot be deduced from the argument, so each caller names it.
template <typename Provider>
typename Provider::ReplayTable record(const std::vector<const IReplayResource*>& resources) {
    typename Provider::ReplayTable table;
    ReplayResourceRegistry registry;
    Provider::recordResourcesToReplay(&table, resources, registry);
    return table;
}

TEST(RenderTargetProviderReplay, SettingsRoundTripThroughTheRecord) {
    RenderTargetProvider source(nullptr);
    source.setUseMSAA(true);
    source.setMSAAStrategy(RenderTargetProvider::MSAAStrategy::OnlyWhenRequired);
    source.setUseFXAA(false);
    source.setEnableClearDepth(false);
    source.setEnableMipmaps(true);
    source.setDepthBufferUsage(RenderTargetProvider::DepthBufferUsage::ForceOn);
    source.setOutputResolution(RenderTargetProvider::OutputResolution::Camera);
    source.setClearColorOption(RenderTargetProvider::ClearColorOption::CustomTexture);
    source.setClearColor({0.25f, 0.5f, 0.75f, 1.0f});
    source.setResolution({300, 200});
    source.markReplayResources(nullptr);

    // The null resource still gets an entry, so entry i belongs to resource i.
    const auto table = record<RenderTargetProvider>({&source, nullptr});
    ASSERT_EQ(table.entries.size(), 2u);
    const auto& entry = table.entries[0];
    // The packed settings are compared as one number: bits 0, 1, 4 and 6 are set, 64 + 16 + 2 + 1
    // = 83. This pins the bit positions, which a round trip alone would not notice if writing and
    // reading changed together.
    EXPECT_EQ(entry.flags, 0b1010011);
    // The source keeps its starting format, which is recorded as 1; a source with Format(16) is
    // recorded as 0 in the next test.
    EXPECT_EQ(entry.formatFlag, 1);
    EXPECT_EQ(entry.width, 300);
    EXPECT_EQ(entry.replaySlot, NO_REPLAY_UID);
    // A null resource leaves a new entry: Custom and no slot.
    EXPECT_EQ(table.entries[1].outputResolution, 1);
    EXPECT_EQ(table.entries[1].flags, 0);

    std::vector<std::shared_ptr<RenderTargetProvider>> providers;
    ReplayResourceLoader loader;
    // Only the source is recorded this time, so one entry gives one provider. The list starts
    // empty, and playback has to create the provider itself.
    const auto played = record<RenderTargetProvider>({&source});
    RenderTargetProvider::updateResourcesFromReplay(&played, providers, loader);
    ASSERT_EQ(providers.size(), 1u);
    const RenderTargetProvider& restored = *providers[0];
    EXPECT_TRUE(restored.useMSAA());
    EXPECT_FALSE(restored.useFXAA());
    EXPECT_EQ(restored.getMSAAStrategy(), RenderTargetProvider::MSAAStrategy::OnlyWhenRequired);
    EXPECT_EQ(restored.getDepthBufferUsage(), RenderTargetProvider::DepthBufferUsage::ForceOn);
    EXPECT_FALSE(restored.getEnableClearDepth());
    EXPECT_TRUE(restored.getEnableMipmaps());
    EXPECT_EQ(restored.getOutputResolution(), RenderTargetProvider::OutputResolution::Camera);
    EXPECT_EQ(restored.getClearColorOption(), RenderTargetProvider::ClearColorOption::CustomTexture);
    // Exact comparison works because these components fit a float without rounding. Eight-bit
    // storage would fail here: 0.25 * 255 is 63.75.
    EXPECT_EQ(restored.getClearColor(), glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(restored.getResolution(), (BV::Size<unsigned>{300, 200}));
}

TEST(RenderTargetProviderReplay, ARecordOfAnotherFormatFailsAfterTheOtherSettings) {
    RenderTargetProvider source(nullptr);
    // The setter takes this format, but playback refuses the entry recorded from it when it
    // reaches the format step.
    source.setTextureFormat(Format(16));
    source.setUseFXAA(true);
    const auto table = record<RenderTargetProvider>({&source});
    EXPECT_EQ(table.entries[0].formatFlag, 0);
    std::vector<std::shared_ptr<RenderTargetProvider>> providers;
    ReplayResourceLoader loader;
    try {
        RenderTargetProvider::updateResourcesFromReplay(&table, providers, loader);
        // Reached only when playback returns normally. The failure is noted without leaving the
        // test, so the checks below still run.
        ADD_FAILURE() << "no failure";
    } catch (const BV::Exception& error) {
        EXPECT_EQ(std::string(error.what()), "[RenderTargetProvider] setTextureFormat - not renderable format");
    }
    // The provider joins the list before its format is set, so it is still there after the
    // exception. Nothing is rolled back: the caller holds a provider with FXAA applied and the
    // format still RGBA8.
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_TRUE(providers[0]->useFXAA());
    EXPECT_EQ(providers[0]->getTextureFormat(), Format::RGBA8);
}

TEST(DepthStencilRenderTargetProviderReplay, SettingsRoundTripAndTheSchemasAreNamedAfterTheType) {
    DepthStencilRenderTargetProvider source(nullptr);
    source.setEnableMipmaps(true);
    source.setOutputResolution(DepthStencilRenderTargetProvider::OutputResolution::Camera);
    source.setDepthClearOption(DepthStencilRenderTargetProvider::DepthClearOption::CustomTexture);
    source.setClearDepth(0.5f);
    source.setResolution({256, 128});
    const auto table = record<DepthStencilRenderTargetProvider>({&source, nullptr});
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].formatFlag, 1);
    EXPECT_EQ(table.entries[1].clearDepth, 1.0f);
    EXPECT_EQ(table.entries[1].replaySlot, NO_REPLAY_UID);

    std::vector<std::shared_ptr<DepthStencilRenderTargetProvider>> providers;
    ReplayResourceLoader loader;
    // The entry of the null resource is played as well, so the list grows to two providers.
    DepthStencilRenderTargetProvider::updateResourcesFromReplay(&table, providers, loader);
    ASSERT_EQ(providers.size(), 2u);
    const DepthStencilRenderTargetProvider& restored = *providers[0];
    EXPECT_TRUE(restored.getEnableMipmaps());
    EXPECT_EQ(restored.getOutputResolution(), DepthStencilRenderTargetProvider::OutputResolution::Camera);
    EXPECT_EQ(restored.getDepthClearOption(), DepthStencilRenderTargetProvider::DepthClearOption::CustomTexture);
    EXPECT_EQ(restored.getClearDepth(), 0.5f);
    EXPECT_EQ(restored.getResolution(), (BV::Size<unsigned>{256, 128}));
    // The test sets no format on the source, so this is the one a provider starts with, and
    // formatFlag 1 stands for it in the record.
    EXPECT_EQ(restored.getTextureFormat(), Format::Depth24Stencil8);
    EXPECT_EQ(restored.getReplayResourceKind(), 17);
    EXPECT_EQ(RenderTargetProvider(nullptr).getReplayResourceKind(), 16);

    ReplayReflect reflect;
    DepthStencilRenderTargetProvider::ReplayTable::registerSchema(reflect);
    // Registering the table also registers its entry type, so one call gives two schemas.
    EXPECT_NE(reflect.find("Provider.DepthStencilRenderTargetProvider.ReplayTable"), nullptr);
    EXPECT_NE(reflect.find("Provider.DepthStencilRenderTargetProvider.ReplayEntry"), nullptr);
    RenderTargetProvider::ReplayTable::registerSchema(reflect);
    // Two schemas were there before the call above, so an unchanged count shows that it added
    // none.
    EXPECT_EQ(reflect.schemas().size(), 2u) << "the colour provider's records register nothing";
}

}  // namespace
