/*
 * Batching runs as successive passes over one camera's unit list: a leader collects copies of
 * units in its `batched` list, the units taken over are marked merged, and the leader is handed to
 * a plug-in. The `mergedIntoBatch` flag links the passes, since a unit that carries it can't lead
 * a group later. Plug-ins come from a process-wide registration that a batcher reads once, in its
 * constructor; an empty slot falls back to drawing member by member.
 */
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"

#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

#include <utility>

namespace BV::Diorel::Rendering {

namespace {
using Type = RenderUnit::VisualType;
constexpr std::uint8_t NON_EQUAL_RENDER_ORDERS = 1;

// The copy is taken before the flag is set, so the entry in `batched` doesn't carry the merged
// mark.
void merge(RenderUnit& leader, RenderUnit& member) {
    leader.batched.push_back(member);
    member.mergedIntoBatch = true;
}

// Moves the members of `group` over to `leader` and retires the group.
void absorb(RenderUnit& leader, RenderUnit& group) {
    // The group's own leader is already in its list as a copy, so this takes over the whole group
    // and keeps `leader.batched` flat. The two must be different units: a vector can't insert a
    // range of itself.
    leader.batched.insert(leader.batched.end(), group.batched.begin(), group.batched.end());
    group.mergedIntoBatch = true;
}

// Null when the unit has no visual id or the id lies past the end of the list; callers then fall
// back to the unit's own data.
const FlatVisualSrc* visualOf(const FlatContent& content, const RenderUnit& unit) {
    const auto& visuals = content.getSrc().visuals;
    return unit.visualId.valid() && unit.visualId.index() < visuals.size() ? &visuals[unit.visualId.index()] : nullptr;
}

// A unit without a usable camera counts as layer 0, and so matches units whose camera really has
// layer 0.
std::uint32_t cameraLayerOf(const FlatContent& content, const RenderUnit& unit) {
    const auto& cameras = content.getSrc().cameras;
    return unit.cameraId.valid() && unit.cameraId.index() < cameras.size() ? cameras[unit.cameraId.index()].renderLayer
                                                                           : 0;
}

// Units of `type` that follow `at` with the leader's render order join it; the first unit of
// another order ends the walk.
void mergeEqualOrders(std::vector<RenderUnit*>& units, std::size_t at, Type type, std::int32_t order) {
    // Units of other types with the same order are stepped over. With orders 5, 5, 6, 5 a leader
    // at index 0 reaches index 1 and stops at 2, so the last unit starts a group of its own.
    for (std::size_t j = at + 1; j < units.size() && units[j]->renderOrder == order; ++j)
        if (units[j]->visualType == type && !units[j]->mergedIntoBatch)
            merge(*units[at], *units[j]);
}

void makeContainers(std::vector<RenderUnit*>& units, Type type, IRendererPlugin* plugin) {
    for (RenderUnit* unit : units) {
        // A leader without followers still holds its own copy, so it becomes a container too; a
        // unit that already has a plug-in keeps it.
        if (unit->visualType != type || unit->mergedIntoBatch || unit->batched.empty() || unit->rendererPlugin)
            continue;
        // The container stops standing for a single visual. The leader's copy in `batched` was
        // made earlier and keeps both ids.
        unit->visualId = {};
        unit->passId = {};
        unit->rendererPlugin = plugin;
    }
}
}  // namespace

void IRendererPlugin::render(ForwardRenderer* renderer, FlatCameraId, RenderUnit* unit) {
    if (!renderer || !unit)
        return;
    if (unit->batched.empty()) {
        renderer->renderUnit(*unit);
        return;
    }
    // The container itself isn't drawn. Its ids may be cleared, so the render state has to be set
    // from each member before that member is drawn.
    for (RenderUnit& member : unit->batched) {
        renderer->updateVisualRenderState(member);
        renderer->renderUnit(member);
    }
}

namespace {
struct PluggedRendererPlugins {
    RendererPluginsMaker make = nullptr;
    RendererPluginsFrameEnd endFrame = nullptr;
};

PluggedRendererPlugins& pluggedPlugins() {
    // Being local to the function, the object is built on first use, so static initializers in
    // other source files can register in any order.
    static PluggedRendererPlugins plugged;
    return plugged;
}
}  // namespace

void registerRendererPlugins(RendererPluginsMaker make, RendererPluginsFrameEnd endFrame) {
    // Replaces both pointers for batchers made from now on; existing ones keep the set and frame
    // end they took when constructed.
    pluggedPlugins() = {make, endFrame};
}

RendererPluginsMaker pluggedRendererPlugins() { return pluggedPlugins().make; }

RendererPluginsFrameEnd pluggedRendererPluginsFrameEnd() { return pluggedPlugins().endFrame; }

RenderUnitsBatcher::RenderUnitsBatcher() : frameEnd_(pluggedRendererPluginsFrameEnd()) {
    if (const RendererPluginsMaker make = pluggedRendererPlugins())
        plugins_ = make();
}

RenderUnitsBatcher::~RenderUnitsBatcher() {
    // Runs from the last kind to the first, so the combined plug-ins are gone before the
    // face-stretch one.
    for (auto plugin = plugins_.rbegin(); plugin != plugins_.rend(); ++plugin)
        plugin->reset();
}

IRendererPlugin* RenderUnitsBatcher::getPlugin(RendererPluginKind kind) const {
    // Never null: an empty slot yields the batcher's own `unplugged_`, which lives as long as the
    // batcher.
    IRendererPlugin* plugin = plugins_[static_cast<std::size_t>(kind)].get();
    return plugin ? plugin : &unplugged_;
}

std::unique_ptr<IRendererPlugin> RenderUnitsBatcher::setPlugin(RendererPluginKind kind,
                                                               std::unique_ptr<IRendererPlugin> plugin) {
    // After the swap the parameter holds the old plug-in. Units processed earlier may still point
    // to it, so the caller should keep it until they are no longer drawn.
    std::swap(plugins_[static_cast<std::size_t>(kind)], plugin);
    return plugin;
}

// The order matters: the third pass joins containers that the first two have built, and relies on
// their `batched` lists being filled. It is enabled from version 76, the same version at which
// liquify leaves its legacy plug-in.
void RenderUnitsBatcher::process(const FlatContent& content, std::vector<RenderUnit*>& units) {
    processFaceStretch(content, units);
    processLiquify(content, units);
    autobatchFaceStretchLiquify(content.getSrc().constants.exporterCoreVersion > 75, units);
    processPlugins(content, units);
}

void RenderUnitsBatcher::endFrame() {
    if (frameEnd_)
        frameEnd_(plugins_);
}

void RenderUnitsBatcher::processFaceStretch(const FlatContent& content, std::vector<RenderUnit*>& units) {
    const auto& constants = content.getSrc().constants;
    const bool anyOrder =
        constants.exporterCoreVersion > 74 && constants.faceStretchBatchingStrategy == NON_EQUAL_RENDER_ORDERS;
    for (std::size_t i = 0; i < units.size(); ++i) {
        RenderUnit& u = *units[i];
        if (u.visualType != Type::FaceStretch || u.mergedIntoBatch)
            continue;
        // The leader's copy goes in first, before any follower, so it is drawn first.
        u.batched.push_back(u);
        if (anyOrder) {
            for (std::size_t j = i + 1; j < units.size(); ++j)
                if (units[j]->visualType == Type::FaceStretch && !units[j]->mergedIntoBatch)
                    merge(u, *units[j]);
        } else {
            // The visual's order decides which followers match; the unit's order serves only when
            // the visual can't be found.
            const FlatVisualSrc* visual = visualOf(content, u);
            mergeEqualOrders(units, i, Type::FaceStretch, visual ? visual->renderOrder : u.renderOrder);
        }
    }
    makeContainers(units, Type::FaceStretch, getPlugin(RendererPluginKind::FaceStretch));
}

void RenderUnitsBatcher::processLiquify(const FlatContent& content, std::vector<RenderUnit*>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        RenderUnit& u = *units[i];
        if (u.visualType != Type::Liquify || u.mergedIntoBatch)
            continue;
        u.batched.push_back(u);
        const FlatVisualSrc* visual = visualOf(content, u);
        mergeEqualOrders(units, i, Type::Liquify, visual ? visual->renderOrder : u.renderOrder);
    }
    // Version 75 still gets the legacy plug-in, 76 the current one.
    const bool legacy = content.getSrc().constants.exporterCoreVersion < 76;
    makeContainers(units, Type::Liquify,
                   getPlugin(legacy ? RendererPluginKind::LegacyLiquify : RendererPluginKind::Liquify));
}

// Joins neighbouring groups. Face stretch, liquify, liquify becomes one container led by the face
// stretch; liquify, liquify, face stretch becomes one led by the first liquify. When `enabled` is
// false nothing changes.
void RenderUnitsBatcher::autobatchFaceStretchLiquify(bool enabled, std::vector<RenderUnit*>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        RenderUnit& u = *units[i];
        if (u.mergedIntoBatch)
            continue;
        if (u.visualType == Type::FaceStretch) {
            if (!enabled)
                continue;
            bool met = false;
            for (std::size_t j = i + 1; j < units.size(); ++j) {
                RenderUnit& next = *units[j];
                if (next.mergedIntoBatch)
                    continue;
                if (next.visualType != Type::Liquify)
                    break;
                absorb(u, next);
                met = true;
            }
            if (met) {
                u.visualType = Type::FaceStretchLiquify;
                u.rendererPlugin = getPlugin(RendererPluginKind::FaceStretchLiquify);
            }
        } else if (u.visualType == Type::Liquify && enabled) {
            // Liquify groups are only collected at first, because they may be absorbed only if a
            // face stretch follows. If another type or the end of the list comes first, they stay
            // separate.
            scratch_.clear();
            for (std::size_t j = i + 1; j < units.size(); ++j) {
                RenderUnit& next = *units[j];
                if (next.mergedIntoBatch)
                    continue;
                if (next.visualType != Type::FaceStretch && next.visualType != Type::Liquify)
                    break;
                scratch_.push_back(&next);
                if (next.visualType == Type::FaceStretch) {
                    for (RenderUnit* member : scratch_)
                        absorb(u, *member);
                    u.visualType = Type::FaceStretchLiquify;
                    // Both directions share one visual type, so the plug-in kind is what tells
                    // which effect comes first. The walk ends at this first face stretch; later
                    // units form their own groups.
                    u.rendererPlugin = getPlugin(RendererPluginKind::LiquifyFaceStretch);
                    break;
                }
            }
        }
    }
}

void RenderUnitsBatcher::processPlugins(const FlatContent& content, std::vector<RenderUnit*>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        RenderUnit& u = *units[i];
        if (u.mergedIntoBatch)
            continue;
        if (u.visualType == Type::Hair) {
            // Hair gets no `batched` list: the plug-in receives the unit itself.
            u.rendererPlugin = getPlugin(RendererPluginKind::Hair);
        } else if (u.visualType == Type::Image) {
            u.batched.push_back(u);
            const FlatVisualSrc* visual = visualOf(content, u);
            const std::uint32_t layer = cameraLayerOf(content, u);
            for (std::size_t j = i + 1; j < units.size(); ++j) {
                RenderUnit& next = *units[j];
                // This test precedes the merged check, so a unit of another type ends the run even
                // if it has already been merged.
                if (next.visualType != Type::Image || next.renderOrder != u.renderOrder ||
                    next.internalRenderOrder != u.internalRenderOrder || cameraLayerOf(content, next) != layer)
                    break;
                if (next.mergedIntoBatch)
                    continue;
                const FlatVisualSrc* other = visualOf(content, next);
                // Without a visual there are no materials to compare, so such a unit stays alone.
                // With pass lists A, A, B the first two share a container and the third leads its
                // own.
                if (!visual || !other || other->passIds != visual->passIds)
                    break;
                merge(u, next);
            }
            u.visualId = {};
            u.passId = {};
            u.rendererPlugin = getPlugin(RendererPluginKind::Image);
        }
    }
}

}  // namespace BV::Diorel::Rendering
