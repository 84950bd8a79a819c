#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/ShaderCombiner.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"

using namespace BV::Diorel;
using BV::PooledString;
using BV::PooledStringSet;
using Resources::ShaderAcquireArgs;

namespace {
// Zero means that the computed hash stays; any other value replaces it after the update, since
// updateHash() would overwrite it. The key borrows the set, which must outlive it.
ShaderAcquireArgs keyWith(const PooledStringSet& defines, uint64_t forcedHash = 0) {
    ShaderAcquireArgs key;
    key.defines = &defines;
    key.updateHash();
    if (forcedHash)
        key.hash = forcedHash;
    return key;
}

// A library that compiles by counting, or throws while told to.
struct CountingLibrary final : Rendering::INativeShaderLibrary {
    // Throwing comes before counting, so a failed request leaves the counter alone. Each success
    // makes a new object, so equal pointers mean a shared variant.
    std::shared_ptr<Rendering::INativeShader> createShader(const ShaderAcquireArgs&) override {
        if (fail)
            throw BV::Exception("compile failed");
        ++compiles;
        return std::make_shared<Testing::FakeShader>();
    }
    int compiles = 0;
    bool fail = false;
};

struct Combiner {
    // Must stay declared before the combiner, whose initializer reads it; members are initialized
    // in declaration order.
    std::shared_ptr<CountingLibrary> library = std::make_shared<CountingLibrary>();
    Rendering::ShaderCombiner combiner{std::make_shared<const std::string>("void main() {}"), library};
};
}  // namespace

TEST(ShaderCombiner, EqualKeysShareOneVariantAndCollidingKeysDoNot) {
    // Colliding hashes are forced so that the one-variant path and the bucket path both
    // have to compare the keys themselves.
    const uint64_t COLLIDING = 0x1234;
    const PooledStringSet a{PooledString("VL_A")}, b{PooledString("VL_B")}, c{PooledString("VL_C")};
    // The first pass uses the real hashes; in the second, all three keys carry 0x1234.
    for (uint64_t forced : {uint64_t{0}, COLLIDING}) {
        SCOPED_TRACE(forced);
        // A new combiner and counter for each pass keep the totals below independent.
        Combiner f;
        auto first = f.combiner.getShader(keyWith(a, forced));
        const PooledStringSet aAgain(a);
        EXPECT_EQ(f.combiner.getShader(keyWith(aAgain, forced)), first) << "a key built anew";
        auto second = f.combiner.getShader(keyWith(b, forced));
        EXPECT_NE(second, first);
        // On the colliding pass this key meets two stored variants under its hash and must match
        // neither.
        auto third = f.combiner.getShader(keyWith(c, forced));
        EXPECT_NE(third, second);
        EXPECT_EQ(f.combiner.getShader(keyWith(b, forced)), second);
        EXPECT_EQ(f.combiner.getShader(keyWith(a, forced)), first);
        // Six requests were made for three distinct keys, so three of them had to be answered from
        // the cache.
        EXPECT_EQ(f.library->compiles, 3);
        EXPECT_EQ(f.combiner.variantCount(), 3u);
    }
}

TEST(ShaderCombiner, StoredKeysAreDeepCopiesAndFailuresStoreNothing) {
    std::vector<ShaderAcquireArgs> args;
    {
        // The combiner dies at the end of this block, before the collected keys are read, so those
        // keys must own their defines.
        Combiner f;
        {
            // The per-draw keys borrow sets that die right after the request.
            for (const char* name : {"VL_X", "VL_Y", "VL_Z"}) {
                PooledStringSet defines{PooledString(name)};
                f.combiner.getShader(keyWith(defines));
            }
        }
        f.library->fail = true;
        PooledStringSet broken{PooledString("VL_BROKEN")};
        EXPECT_THROW(f.combiner.getShader(keyWith(broken)), BV::Exception);
        // The three earlier variants remain and the failed key adds no entry.
        EXPECT_EQ(f.combiner.variantCount(), 3u);
        f.library->fail = false;
        PooledStringSet again{PooledString("VL_Y")};
        f.combiner.getShader(keyWith(again));
        EXPECT_EQ(f.library->compiles, 3) << "stored keys still hold their defines";
        args.emplace_back();  // replaced, not appended to
        f.combiner.getArgs(args);
    }
    ASSERT_EQ(args.size(), 3u);
    // The keys may come back in any order, so the names are gathered in a set and counted.
    PooledStringSet seen;
    for (const auto& key : args) {
        ASSERT_EQ(key.defines->size(), 1u);
        seen.insert(*key.defines->begin());
        EXPECT_EQ(ShaderAcquireArgs::Hash::hash(key), key.hash);
    }
    EXPECT_EQ(seen.size(), 3u);
}

// The casts tie names to numbers, so inserting or removing an enumerator ahead of them is noticed.
// For 39 the result is the text "-1".
TEST(ShaderConsts, NamesByValue) {
    using Name = Rendering::ShaderConsts::Name;
    EXPECT_EQ(Rendering::ShaderConsts::getNameStr(static_cast<Name>(100)), "ENABLE_STIPPLE_PATTERN_TEST");
    EXPECT_EQ(Rendering::ShaderConsts::getNameStr(static_cast<Name>(39)), "-1");
    EXPECT_EQ(Rendering::ShaderConsts::getNameStr(static_cast<Name>(107)), "_VL_LAST_INJECTED_DEFINE");
}
