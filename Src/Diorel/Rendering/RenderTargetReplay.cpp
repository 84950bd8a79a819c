// The replay records of the render-target providers: each provider's settings, compact.

#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

#include <string>

namespace BV::Diorel::Resources {

namespace {
using Format = Graphics::INativeTexture::Format;

namespace Flag {
// Each setting owns one bit of the 8-bit flags field, and recording and playback share these
// masks, so moving a bit changes what existing records mean. With MSAA, FXAA and depth clearing
// on, the default strategy, automatic depth and mipmaps off, the byte is 1 + 4 + 8 = 13.
constexpr std::uint8_t MSAA = 1 << 0;
constexpr std::uint8_t ONLY_WHEN_REQUIRED = 1 << 1;
constexpr std::uint8_t FXAA = 1 << 2;
constexpr std::uint8_t CLEAR_DEPTH = 1 << 3;
constexpr std::uint8_t MIPMAPS = 1 << 4;
constexpr std::uint8_t DEPTH_FORCE_OFF = 1 << 5;
constexpr std::uint8_t DEPTH_FORCE_ON = 1 << 6;
}  // namespace Flag
}  // namespace

// --- colour ----------------------------------------------------------------------------------------------------------

void RenderTargetProvider::ReplayEntry::registerSchema(ReplayReflect&) { kReplayPrimitiveType = 0; }

// Registers the entry as well, so a caller needs only the table. Table and entry each have their
// own kReplayPrimitiveType, hence the two assignments.
void RenderTargetProvider::ReplayTable::registerSchema(ReplayReflect& reflect) {
    kReplayPrimitiveType = 0;
    ReplayEntry::registerSchema(reflect);
}

// Entry i describes resources[i]. Playback goes by position, so a resource that is skipped still
// takes up its index.
void RenderTargetProvider::recordResourcesToReplay(ReplayTable* table,
                                                   std::span<const IReplayResource* const> resources,
                                                   ReplayResourceRegistry&) {
    // Entries added here start from the defaults of ReplayEntry, such as Custom resolution and 0
    // by 0, and keep them if the resource is skipped below.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const RenderTargetProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        // The conditional operands are ints, so the combined value is cast back to a byte.
        // Automatic depth usage sets neither depth bit.
        entry.flags = static_cast<std::uint8_t>(
            (provider->useMsaa_ ? Flag::MSAA : 0) |
            (provider->msaaStrategy_ == MSAAStrategy::OnlyWhenRequired ? Flag::ONLY_WHEN_REQUIRED : 0) |
            (provider->useFxaa_ ? Flag::FXAA : 0) | (provider->clearDepth_ ? Flag::CLEAR_DEPTH : 0) |
            (provider->mipmaps_ ? Flag::MIPMAPS : 0) |
            (provider->depthBufferUsage_ == DepthBufferUsage::ForceOff ? Flag::DEPTH_FORCE_OFF : 0) |
            (provider->depthBufferUsage_ == DepthBufferUsage::ForceOn ? Flag::DEPTH_FORCE_ON : 0));
        entry.formatFlag = provider->textureFormat_ == Format::RGBA8 ? 1 : 0;
        entry.outputResolution = static_cast<std::uint8_t>(provider->outputResolution_);
        entry.clearColorOption = static_cast<std::uint8_t>(provider->clearColorOption_);
        entry.width = static_cast<std::uint16_t>(provider->resolution_.width);
        entry.height = static_cast<std::uint16_t>(provider->resolution_.height);
        entry.replaySlot = provider->replaySlot_;
        entry.clearColor = provider->clearColor_;
    }
}

// Applies entry i to providers[i]. Existing providers are changed in place, so other holders of
// the same pointer see the new settings; empty slots get a new provider, and those past the
// table's end are dropped from the vector.
void RenderTargetProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                     std::vector<std::shared_ptr<RenderTargetProvider>>& providers,
                                                     ReplayResourceLoader&) {
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto& provider = providers[i];
        if (!provider)
            provider = makeSharedRenderTargetProvider(nullptr);
        const ReplayEntry& entry = table->entries[i];
        // The bytes are cast straight back to the enums, so the enumerators' numbers are part of
        // the record layout.
        provider->outputResolution_ = static_cast<OutputResolution>(entry.outputResolution);
        provider->clearColorOption_ = static_cast<ClearColorOption>(entry.clearColorOption);
        provider->useMsaa_ = entry.flags & Flag::MSAA;
        provider->msaaStrategy_ =
            (entry.flags & Flag::ONLY_WHEN_REQUIRED) ? MSAAStrategy::OnlyWhenRequired : MSAAStrategy::Default;
        // Force-off is tested first and would win if both bits were set; recording sets at most
        // one.
        provider->depthBufferUsage_ = (entry.flags & Flag::DEPTH_FORCE_OFF)  ? DepthBufferUsage::ForceOff
                                      : (entry.flags & Flag::DEPTH_FORCE_ON) ? DepthBufferUsage::ForceOn
                                                                             : DepthBufferUsage::Auto;
        provider->useFxaa_ = entry.flags & Flag::FXAA;
        provider->clearDepth_ = entry.flags & Flag::CLEAR_DEPTH;
        provider->mipmaps_ = entry.flags & Flag::MIPMAPS;
        // Assigned directly, so a default entry's 0 by 0 is taken over where setResolution would
        // throw.
        provider->resolution_ = {entry.width, entry.height};
        provider->clearColor_ = entry.clearColor;
        // The record keeps R8G8B8A8_UNORM alone; any other format comes back as none.
        const Format format = entry.formatFlag == 1 ? Format::RGBA8 : static_cast<Format>(0);
        // Must stay last because setTextureFormat can throw: this provider then has its other
        // settings, while the entries after it are not reached. An unchanged format skips the
        // call.
        if (format != provider->textureFormat_)
            provider->setTextureFormat(format);
    }
}

// --- depth-stencil ---------------------------------------------------------------------------------------------------

void DepthStencilRenderTargetProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    // The conversion to std::string is needed for the + to concatenate, and the type name in front
    // tells this ReplayEntry from the nested struct of the same name in other providers.
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
    kReplayPrimitiveType = 0;
}

void DepthStencilRenderTargetProvider::ReplayTable::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayTable", false);
    kReplayPrimitiveType = 0;
    ReplayEntry::registerSchema(reflect);
}

// Works by position like the colour version, but gives mipmaps a field of their own instead of a
// flag bit.
void DepthStencilRenderTargetProvider::recordResourcesToReplay(ReplayTable* table,
                                                               std::span<const IReplayResource* const> resources,
                                                               ReplayResourceRegistry&) {
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const DepthStencilRenderTargetProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        entry.enableMipmaps = provider->mipmaps_ ? 1 : 0;
        // Only Depth24Stencil8 is told apart; every other format is recorded as 0.
        entry.formatFlag = provider->textureFormat_ == Format::Depth24Stencil8 ? 1 : 0;
        entry.outputResolution = static_cast<std::uint8_t>(provider->outputResolution_);
        entry.width = static_cast<std::uint16_t>(provider->resolution_.width);
        entry.height = static_cast<std::uint16_t>(provider->resolution_.height);
        entry.depthClearOption = static_cast<std::uint8_t>(provider->depthClearOption_);
        entry.clearDepth = provider->clearDepth_;
        entry.spareFlag0 = provider->spareFlags_[0];
        entry.spareFlag1 = provider->spareFlags_[1];
        entry.replaySlot = provider->replaySlot_;
    }
}

void DepthStencilRenderTargetProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<DepthStencilRenderTargetProvider>>& providers,
    ReplayResourceLoader&) {
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto& provider = providers[i];
        if (!provider)
            provider = std::make_shared<DepthStencilRenderTargetProvider>(nullptr);
        const ReplayEntry& entry = table->entries[i];
        provider->mipmaps_ = entry.enableMipmaps & 1;
        provider->outputResolution_ = static_cast<OutputResolution>(entry.outputResolution);
        provider->resolution_ = {entry.width, entry.height};
        provider->depthClearOption_ = static_cast<DepthClearOption>(entry.depthClearOption);
        provider->clearDepth_ = entry.clearDepth;
        provider->spareFlags_[0] = entry.spareFlag0;
        provider->spareFlags_[1] = entry.spareFlag1;
        // Flag 1 leaves the provider's format as it is. Any other value requests format 0 once the
        // rest of the settings are in, so those are kept even if the call throws.
        if (entry.formatFlag != 1)
            provider->setTextureFormat(static_cast<Format>(0));
    }
}

}  // namespace BV::Diorel::Resources
