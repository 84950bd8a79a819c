/*
 * Exercises the per-thread random generators: a default one that belongs to its thread, and a
 * reproducible one that can be reached only while a scope is in place. A generator comes from
 * makeReproducibleGenerator, is installed by setReproducibleGeneratorInternal, and is then drawn
 * from through getReproducibleGenerator until the returned scope object ends. The tests hold that
 * object in a named local, since its lifetime decides which generator the thread sees.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/Utils.h"

namespace {

using BV::Randomizer;

TEST(Randomizer, DefaultGeneratorIsPerThreadAndStable) {
    std::mt19937* mine = &Randomizer::getDefaultGenerator();
    EXPECT_EQ(mine, &Randomizer::getDefaultGenerator());
    // The async policy forces a second thread; a deferred call would run inside get() on this one
    // and return the same address. The pointer is only compared, as its generator may have gone
    // with its thread.
    std::mt19937* theirs = std::async(std::launch::async, [] { return &Randomizer::getDefaultGenerator(); }).get();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(&Randomizer::getRandomDevice(), &Randomizer::getRandomDevice());
}

TEST(Randomizer, ReproducibleGeneratorOutsideScopeNamesThread) {
    try {
        Randomizer::getReproducibleGenerator();
        ADD_FAILURE();
    } catch (const BV::Exception& e) {
        const std::string expected =
            "You are calling random outside of ComplexEffect apply or another thread; current TID " +
            std::to_string(BV::Utils::getThisThreadNativeId());
        EXPECT_EQ(e.what(), expected);
    }
    // A null generator is refused when it is installed, not at the first draw.
    EXPECT_THROW(auto scope = Randomizer::setReproducibleGeneratorInternal(nullptr), BV::Exception);
}

TEST(Randomizer, ScopesNestAndStayOnTheirThread) {
    auto outer = Randomizer::makeReproducibleGenerator(1u);
    auto inner = Randomizer::makeReproducibleGenerator(2u);
    {
        auto outerScope = Randomizer::setReproducibleGeneratorInternal(outer);
        EXPECT_EQ(&Randomizer::getReproducibleGenerator(), outer.get());
        {
            auto innerScope = Randomizer::setReproducibleGeneratorInternal(inner);
            EXPECT_EQ(&Randomizer::getReproducibleGenerator(), inner.get());
            // Another thread sees none of them.
            auto other = std::async(std::launch::async, [] {
                try {
                    Randomizer::getReproducibleGenerator();
                    return false;
                } catch (const BV::Exception&) {
                    return true;
                }
            });
            EXPECT_TRUE(other.get());
        }
        // Ending the inner scope puts the outer generator back instead of leaving the thread
        // without one.
        EXPECT_EQ(&Randomizer::getReproducibleGenerator(), outer.get());
    }
    EXPECT_THROW(Randomizer::getReproducibleGenerator(), BV::Exception);
}

TEST(Randomizer, SameSeedRepeatsSequence) {
    auto draw = [](std::optional<std::uint32_t> seed) {
        // The scope lives as long as one call of the lambda, so each call starts a fresh generator
        // and leaves none installed.
        auto scope = Randomizer::setReproducibleGeneratorInternal(Randomizer::makeReproducibleGenerator(seed));
        std::vector<std::uint32_t> values;
        for (int i = 0; i < 8; ++i)
            values.push_back(Randomizer::getReproducibleGenerator()());
        return values;
    };
    EXPECT_EQ(draw(1234u), draw(1234u));
    EXPECT_NE(draw(1234u), draw(4321u));
    // Without a seed two generators must differ; a chance match of eight 32-bit values is
    // negligible.
    EXPECT_NE(draw(std::nullopt), draw(std::nullopt));
}

}  // namespace
