/*
 * Checks the key that selects a shader variant: its hash, its equality, its deep copy and its text
 * form. A key only points at its define set and sampler descriptors, so the tests keep those
 * objects alive for as long as a borrowing key is read. The hash is a stored field that goes stale
 * when a part changes, until updateHash() is called. Several tests leave it stale or overwrite it
 * on purpose, to show that equality looks at the values too.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Resources;
using BV::PooledString;
using BV::PooledStringSet;

namespace {
// The key keeps the address of the set, so the argument must outlive the returned key; a temporary
// passed here would leave it dangling. Assigning the field does not refresh the hash, hence the
// explicit update.
ShaderAcquireArgs keyWith(const PooledStringSet& defines) {
    ShaderAcquireArgs key;
    key.defines = &defines;
    key.updateHash();
    return key;
}
}  // namespace

TEST(ShaderAcquireArgs, DefaultKeyHashesToTheKnownValue) {
    ShaderAcquireArgs key;
    // The pinned number guards the hash across changes: a different algorithm, or a different
    // default in a hashed field, shows up here. It also shows that a default key is hashed on
    // construction.
    EXPECT_EQ(key.hash, 0x68FE12AD633FFF16ull);
    EXPECT_EQ(ShaderAcquireArgs::Hash::hash(key), key.hash);
}

TEST(ShaderAcquireArgs, DefineSetsGiveDistinctKeys) {
    // A table of define sets: each distinct set is its own variant, equal sets share one.
    const std::vector<PooledStringSet> sets = {
        {},
        {PooledString("VL_A")},
        {PooledString("VL_B")},
        {PooledString("VL_A"), PooledString("VL_B")},
        {PooledString("VL_A 1")},
        {PooledString("VL_A 2")},
        {PooledString("EMOCHECKERS")},
    };
    std::unordered_set<uint64_t> hashes;
    for (const auto& set : sets) {
        auto key = keyWith(set);
        // insert() reports false in its second member when the value is already there, so two
        // different sets with one hash fail here.
        EXPECT_TRUE(hashes.insert(key.hash).second) << "collision for a set of " << set.size();
        // The copy has equal content at another address, so the comparison must look through the
        // pointer.
        PooledStringSet same(set.begin(), set.end());
        EXPECT_EQ(key, keyWith(same));
    }
    // The constructor taking the set and the bone count must leave the same state, hash included,
    // as filling the fields by hand.
    ShaderAcquireArgs viaConstructor(sets[6], 4);
    ShaderAcquireArgs filled = keyWith(sets[6]);
    filled.skinBonesCount = 4;
    // keyWith() hashed the key before the bone count was set, so the hash has to be computed
    // again.
    filled.updateHash();
    EXPECT_EQ(viaConstructor, filled);
}

TEST(ShaderAcquireArgs, EqualityComparesValuesBehindEqualHashes) {
    ShaderAcquireArgs a;
    ShaderAcquireArgs b;
    b.fragDataCount = 2;
    // Both keys still carry the default hash here, so only the differing fragDataCount can make
    // them unequal.
    EXPECT_NE(a, b) << "a stale hash must not hide the change";
    b.updateHash();
    EXPECT_NE(a, b);

    // Keys whose hashes collide but whose variable parts differ are different keys.
    const PooledStringSet one{PooledString("VL_ONE")}, other{PooledString("VL_OTHER")}, oneAgain(one);
    ShaderAcquireArgs withOne = keyWith(one), withOther = keyWith(other), withOneAgain = keyWith(oneAgain);
    // Forces a collision, which leaves the define sets as the only difference.
    withOther.hash = withOne.hash;
    EXPECT_NE(withOne, withOther);
    EXPECT_EQ(withOne, withOneAgain);
    ShaderAcquireArgs::SamplerDescriptors clamp(1), repeat(1);
    repeat[0].wrapModeU = Rendering::SamplerDescriptorWrapMode::SoftwareRepeat;
    // Neither key is hashed again after getting its descriptors, so the contents of the
    // descriptors must decide the comparison.
    ShaderAcquireArgs clamped, repeated;
    clamped.samplerDescriptors = &clamp;
    repeated.samplerDescriptors = &repeat;
    EXPECT_NE(clamped, repeated);
    // With wrapModeU made equal again, wrapModeR is the one setting that still differs.
    repeat[0].wrapModeU = clamp[0].wrapModeU;
    repeat[0].wrapModeR = Rendering::SamplerDescriptorWrapMode::SoftwareRepeat;
    EXPECT_EQ(clamped, repeated) << "wrapModeR takes no part in the source";
    ShaderAcquireArgs ambient;
    ambient.addAmbientLightMode(Components::AmbientLightMode::Constant);
    // Puts the default hash on the key, so that the light mode alone has to tell the two apart.
    ambient.hash = ShaderAcquireArgs().hash;
    EXPECT_NE(ambient, ShaderAcquireArgs());

    ShaderAcquireArgs::SamplerDescriptors descriptors(1);
    descriptors[0].uniformName = "baseTex";
    a.samplerDescriptors = &descriptors;
    a.updateHash();
    const uint64_t before = a.hash;
    descriptors[0].wrapModeR = Rendering::SamplerDescriptorWrapMode::SoftwareRepeat;
    // Hash::hash() computes from the current descriptors through the pointer, while a.hash keeps
    // its old value, so the two can be compared around each edit.
    EXPECT_EQ(ShaderAcquireArgs::Hash::hash(a), before) << "wrapModeR takes no part";
    descriptors[0].wrapModeU = Rendering::SamplerDescriptorWrapMode::SoftwareRepeat;
    EXPECT_NE(ShaderAcquireArgs::Hash::hash(a), before);

    ShaderAcquireArgs c;
    c.addAmbientLightMode(Components::AmbientLightMode::Constant);
    c.updateHash();
    EXPECT_NE(c, ShaderAcquireArgs());
    // One mode is already present and twenty more are offered; the count must stop at the limit
    // and the surplus is dropped.
    for (int i = 0; i < 20; ++i)
        c.addAmbientLightMode(Components::AmbientLightMode::Constant);
    EXPECT_EQ(c.ambientLightModeCount, ShaderAcquireArgs::MAX_AMBIENT_LIGHTS);
}

TEST(ShaderAcquireArgs, DeepCopyOutlivesTheBorrowedParts) {
    // The parts live on the heap so that they can be destroyed in the middle of the test.
    auto defines = std::make_unique<PooledStringSet>(PooledStringSet{PooledString("VL_X")});
    auto descriptors = std::make_unique<ShaderAcquireArgs::SamplerDescriptors>(2);
    (*descriptors)[1].uniformName = "mask";
    ShaderAcquireArgs key;
    key.defines = defines.get();
    key.samplerDescriptors = descriptors.get();
    key.updateHash();
    ShaderAcquireArgs copy(ShaderAcquireArgs::DeepCopyTag{}, key);
    EXPECT_EQ(copy, key);
    // From here on the pointers in the original key dangle, and only the copy may be read.
    defines.reset();
    descriptors.reset();
    EXPECT_EQ(copy.defines->count(PooledString("VL_X")), 1u);
    EXPECT_EQ((*copy.samplerDescriptors)[1].uniformName, PooledString("mask"));
    EXPECT_EQ(ShaderAcquireArgs::Hash::hash(copy), copy.hash);
    ShaderAcquireArgs copyOfCopy = copy;  // a copy of an owning key owns too
    EXPECT_NE(copyOfCopy.defines, copy.defines);
}

TEST(ShaderAcquireArgs, TextForm) {
    ShaderAcquireArgs key;
    std::string text = key.toString();
    // rfind() with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("{\n\texporterVersion: 0,\n", 0), 0u);
    // The match is exact down to punctuation: the empty list has no comma after it, while the
    // filled list below has one.
    EXPECT_NE(text.find("\tambientLightModes: []\n\tblendMode: Disabled,\n"), std::string::npos);
    EXPECT_NE(text.find("\tsamplerDescriptors: []\n}\n"), std::string::npos);

    key.addAmbientLightMode(Components::AmbientLightMode::Constant);
    key.addAmbientLightMode(Components::AmbientLightMode::SphericalHarmonics);
    ShaderAcquireArgs::SamplerDescriptors descriptors(1);
    descriptors[0].uniformName = "baseTex";
    descriptors[0].useUVTransform = true;
    key.samplerDescriptors = &descriptors;
    text = key.toString();
    EXPECT_NE(text.find("\tambientLightModes: [Constant, SphericalHarmonics],\n"), std::string::npos);
    EXPECT_NE(text.find("\tsamplerDescriptors: [{\n\t\tuniformName: baseTex,\n\t\tuseClampToBorder: 0,\n"
                        "\t\tuseUVMinMax: 0,\n\t\tuseUVTransform: 1,\n\t\twrapModeR: Hardware,\n"
                        "\t\twrapModeU: Hardware,\n\t\twrapModeV: Hardware\n\t}]\n}\n"),
              std::string::npos)
        << text;
}
