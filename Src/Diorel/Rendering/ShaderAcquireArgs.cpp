/*
 * A shader permutation key is hashed, compared, copied and printed here. The hash is stored in the
 * key: the constructors compute or copy it, and equality tests it before the fields. Defines and
 * sampler descriptors are reached through pointers that either borrow the caller's objects or
 * refer to copies the key owns, and copying preserves that difference unless a deep copy is asked
 * for. A new field that affects the shader has to be added to the copy, the comparison, the hash
 * and the text alike.
 */
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"

#include <algorithm>

namespace BV::Diorel::Resources {

// These stand in for a null pointer, so a missing list and an empty one are treated alike.
const ShaderAcquireArgs::DefineSet ShaderAcquireArgs::emptyDefines;
const ShaderAcquireArgs::SamplerDescriptors ShaderAcquireArgs::emptySamplerDescriptors;

namespace {
constexpr uint64_t GOLDEN = 0x9E3779B9ull;

// Folds values one after another into a running state, so the result depends on their order as
// well as on the values.
class HashCombiner {
public:
    void add(uint64_t v) {
        uint64_t t = h_ + GOLDEN;
        // Unsigned arithmetic wraps around, so overflow is well defined. From the initial state
        // even a zero value changes the result, because the constant is mixed in as well.
        h_ = t ^ ((t << 6) + (t >> 2) + GOLDEN + v);
    }
    // Signed fields enter sign-extended, unsigned ones zero-extended.
    void addSigned(int64_t v) { add(static_cast<uint64_t>(v)); }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0;
};

const char* bit(bool value) { return value ? "1" : "0"; }

// Equal hashes can still hide different keys: the variable parts are compared by value.
bool sameDefines(const ShaderAcquireArgs::DefineSet* a, const ShaderAcquireArgs::DefineSet* b) {
    const auto& x = a ? *a : ShaderAcquireArgs::emptyDefines;
    const auto& y = b ? *b : ShaderAcquireArgs::emptyDefines;
    // One shared object needs no walk. The sizes are compared first because this form of
    // `std::equal` reads as many elements from the second range as the first one has.
    return &x == &y || (x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin()));
}

// The fields the shader source depends on; wrapModeR takes no part in the hash or the source.
bool sameSampler(const Rendering::SamplerDescriptor& a, const Rendering::SamplerDescriptor& b) {
    return a.uniformName == b.uniformName && a.useUVTransform == b.useUVTransform && a.useUVMinMax == b.useUVMinMax &&
           a.useClampToBorder == b.useClampToBorder && a.wrapModeU == b.wrapModeU && a.wrapModeV == b.wrapModeV;
}

bool sameSamplers(const ShaderAcquireArgs::SamplerDescriptors* a, const ShaderAcquireArgs::SamplerDescriptors* b) {
    const auto& x = a ? *a : ShaderAcquireArgs::emptySamplerDescriptors;
    const auto& y = b ? *b : ShaderAcquireArgs::emptySamplerDescriptors;
    return &x == &y || (x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameSampler));
}
}  // namespace

ShaderAcquireArgs::ShaderAcquireArgs() { updateHash(); }

ShaderAcquireArgs::ShaderAcquireArgs(const DefineSet& defineSet, uint32_t bones) {
    // Only the address is kept: `defineSet` must outlive this key and every plain copy that
    // borrows it.
    defines = &defineSet;
    skinBonesCount = bones;
    updateHash();
}

// The new key owns copies of both lists, so it can outlive the objects the source borrows.
ShaderAcquireArgs::ShaderAcquireArgs(DeepCopyTag, const ShaderAcquireArgs& source) { copyFrom(source, true); }

// A borrowed list stays borrowed and is shared with the source; an owned list is duplicated, so
// the two keys never share ownership.
ShaderAcquireArgs::ShaderAcquireArgs(const ShaderAcquireArgs& other) { copyFrom(other, false); }

ShaderAcquireArgs& ShaderAcquireArgs::operator=(const ShaderAcquireArgs& other) {
    if (this != &other)
        copyFrom(other, false);
    return *this;
}

// `deep` forces owned copies of both lists. Without it each list is handled separately, so a key
// may own its defines while it borrows its samplers.
void ShaderAcquireArgs::copyFrom(const ShaderAcquireArgs& other, bool deep) {
    exporterVersion = other.exporterVersion;
    canUseFramebufferfetch = other.canUseFramebufferfetch;
    renderingSpace = other.renderingSpace;
    blendShapesMode = other.blendShapesMode;
    shadowMode = other.shadowMode;
    depthBufferMode = other.depthBufferMode;
    skinBonesCount = other.skinBonesCount;
    pointLightCount = other.pointLightCount;
    directionalLightCount = other.directionalLightCount;
    hasDiffuseEnvmap = other.hasDiffuseEnvmap;
    ambientLightModes = other.ambientLightModes;
    ambientLightModeCount = other.ambientLightModeCount;
    blendMode = other.blendMode;
    enableStippleTest = other.enableStippleTest;
    enableInstancingFallback = other.enableInstancingFallback;
    enableStereo = other.enableStereo;
    fragDataCount = other.fragDataCount;
    if (deep || other.ownedDefines) {
        ownedDefines = std::make_unique<DefineSet>(*other.defines);
        // The pointer must be aimed at the new copy; left on the source's set, it would dangle
        // once the source is gone.
        defines = ownedDefines.get();
    } else {
        ownedDefines.reset();
        defines = other.defines;
    }
    if (deep || other.ownedSamplerDescriptors) {
        // A null list becomes an owned empty one, which hashes and compares the same as null.
        ownedSamplerDescriptors = std::make_unique<SamplerDescriptors>(
            other.samplerDescriptors ? *other.samplerDescriptors : emptySamplerDescriptors);
        samplerDescriptors = ownedSamplerDescriptors.get();
    } else {
        ownedSamplerDescriptors.reset();
        samplerDescriptors = other.samplerDescriptors;
    }
    hash = other.hash;  // copied, not recomputed
}

void ShaderAcquireArgs::addAmbientLightMode(Components::AmbientLightMode mode) {
    // Modes beyond MAX_AMBIENT_LIGHTS are dropped silently. The stored hash isn't touched, so it
    // has to be updated after the last mode is added and before the key is compared.
    if (ambientLightModeCount < MAX_AMBIENT_LIGHTS)
        ambientLightModes[ambientLightModeCount++] = mode;
}

bool ShaderAcquireArgs::operator==(const ShaderAcquireArgs& o) const {
    // The stored hashes come first as a cheap way to reject different keys. Both must be up to
    // date, or keys with equal fields compare as different. Only the ambient modes in use are
    // compared, and the bound keeps a count above the array size from reading past its end.
    return hash == o.hash && exporterVersion == o.exporterVersion &&
           canUseFramebufferfetch == o.canUseFramebufferfetch && renderingSpace == o.renderingSpace &&
           blendShapesMode == o.blendShapesMode && shadowMode == o.shadowMode && depthBufferMode == o.depthBufferMode &&
           skinBonesCount == o.skinBonesCount && pointLightCount == o.pointLightCount &&
           directionalLightCount == o.directionalLightCount && hasDiffuseEnvmap == o.hasDiffuseEnvmap &&
           blendMode == o.blendMode && enableStippleTest == o.enableStippleTest &&
           enableInstancingFallback == o.enableInstancingFallback && enableStereo == o.enableStereo &&
           fragDataCount == o.fragDataCount && ambientLightModeCount == o.ambientLightModeCount &&
           std::equal(ambientLightModes.begin(),
                      ambientLightModes.begin() + std::min(ambientLightModeCount, uint64_t{MAX_AMBIENT_LIGHTS}),
                      o.ambientLightModes.begin()) &&
           sameDefines(defines, o.defines) && sameSamplers(samplerDescriptors, o.samplerDescriptors);
}

// The sequence of calls is part of the result, so reordering them changes every hash. Whatever
// enters here is also compared by `operator==`, which is what makes equal keys hash equally. The
// ambient count itself isn't added, only the modes it covers; the comparison checks the count.
uint64_t ShaderAcquireArgs::Hash::hash(const ShaderAcquireArgs& k) {
    HashCombiner h;
    h.addSigned(k.exporterVersion);
    h.add(k.canUseFramebufferfetch);
    h.add(static_cast<uint8_t>(k.renderingSpace));
    h.addSigned(static_cast<int32_t>(k.blendShapesMode));
    h.addSigned(static_cast<int32_t>(k.shadowMode));
    h.add(static_cast<uint8_t>(k.depthBufferMode));
    h.add(k.skinBonesCount);
    h.add(k.pointLightCount);
    h.add(k.directionalLightCount);
    h.add(k.hasDiffuseEnvmap);
    h.add(static_cast<uint8_t>(k.blendMode));
    h.add(k.enableStippleTest);
    h.add(k.enableInstancingFallback);
    h.add(k.enableStereo);
    h.add(k.fragDataCount);
    // A null set adds nothing, just as an empty one does, in agreement with `sameDefines`.
    if (k.defines)
        for (const auto& define : *k.defines)
            h.add(define.hash());
    if (k.samplerDescriptors)
        for (const auto& d : *k.samplerDescriptors) {
            h.add(d.uniformName.hash());
            h.add(d.useUVTransform);
            h.add(d.useUVMinMax);
            h.add(d.useClampToBorder);
            // Hardware is -1 and enters sign-extended, as a value with all 64 bits set.
            h.addSigned(static_cast<int32_t>(d.wrapModeU));
            h.addSigned(static_cast<int32_t>(d.wrapModeV));
        }
    for (uint64_t i = 0; i < k.ambientLightModeCount && i < MAX_AMBIENT_LIGHTS; ++i)
        h.add(static_cast<uint8_t>(k.ambientLightModes[i]));
    return h.value();
}

std::string ShaderAcquireArgs::toString() const {
    std::string out;
    out.reserve(1024);
    // Writes one tab-indented "name: value," line. The views built from `std::to_string`
    // temporaries stay valid because the text is appended before the calling statement ends.
    auto line = [&out](const char* name, std::string_view value) {
        out += '\t';
        out += name;
        out += ": ";
        out += value;
        out += ",\n";
    };
    out += "{\n";
    line("exporterVersion", std::to_string(exporterVersion));
    line("canUseFramebufferfetch", bit(canUseFramebufferfetch));
    line("renderingSpace", Diorel::toString(renderingSpace));
    line("blendShapesMode", Diorel::toString(blendShapesMode));
    line("shadowMode", Diorel::toString(shadowMode));
    line("depthBufferMode", Diorel::toString(depthBufferMode));
    line("skinBonesCount", std::to_string(skinBonesCount));
    line("pointLightCount", std::to_string(pointLightCount));
    line("directionalLightCount", std::to_string(directionalLightCount));
    line("hasDiffuseEnvmap", bit(hasDiffuseEnvmap));
    if (ambientLightModeCount == 0) {
        out += "\tambientLightModes: []\n";
    } else {
        out += "\tambientLightModes: [";
        for (uint64_t i = 0; i < ambientLightModeCount && i < MAX_AMBIENT_LIGHTS; ++i) {
            out += Diorel::toString(ambientLightModes[i]);
            out += ", ";
        }
        // Removes the ", " left after the last mode: "Constant, SphericalHarmonics, " loses two
        // characters before the bracket closes.
        out.resize(out.size() - 2);
        out += "],\n";
    }
    line("blendMode", Diorel::toString(blendMode));
    line("enableStippleTest", bit(enableStippleTest));
    line("enableInstancingFallback", bit(enableInstancingFallback));
    line("enableStereo", bit(enableStereo));
    // Null and empty print the same, as they also compare equal.
    if (!samplerDescriptors || samplerDescriptors->empty()) {
        out += "\tsamplerDescriptors: []\n";
    } else {
        out += "\tsamplerDescriptors: [";
        for (const auto& d : *samplerDescriptors) {
            out += "{\n";
            out += "\t\tuniformName: " + d.uniformName.str() + ",\n";
            out += std::string("\t\tuseClampToBorder: ") + bit(d.useClampToBorder) + ",\n";
            out += std::string("\t\tuseUVMinMax: ") + bit(d.useUVMinMax) + ",\n";
            out += std::string("\t\tuseUVTransform: ") + bit(d.useUVTransform) + ",\n";
            // Printed although equality ignores it, so two equal keys can give different text.
            out += "\t\twrapModeR: ";
            out += Diorel::toString(d.wrapModeR);
            out += ",\n";
            out += "\t\twrapModeU: ";
            out += Diorel::toString(d.wrapModeU);
            out += ",\n";
            out += "\t\twrapModeV: ";
            out += Diorel::toString(d.wrapModeV);
            out += "\n";
            out += "\t}, \n";
        }
        // The last entry ends in "}, " and a line break; cutting three characters leaves the
        // brace, and the closing bracket follows directly.
        out.resize(out.size() - 3);
        out += "]\n";
    }
    out += "}\n";
    return out;
}

}  // namespace BV::Diorel::Resources
