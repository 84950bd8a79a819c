/*
 * Hands out random generators per thread: a default one seeded from the shared device, and the top
 * of a stack of reproducible ones. Each push returns a scope whose destructor pops the top, so
 * scopes must end on the thread that pushed, in reverse order.
 */
#include "Src/Common/Randomizer.h"

#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {

std::mutex& deviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::uint32_t drawSeed() {
    // Several threads may seed themselves at the same moment, so their draws from the shared
    // device take turns here.
    std::lock_guard lock(deviceMutex());
    return Randomizer::getRandomDevice()();
}

// Both per-thread values come into being together on the thread's first use.
struct ThreadGenerators {
    std::mt19937 defaultGenerator{drawSeed()};
    std::vector<std::shared_ptr<std::mt19937>> reproducible;
};

ThreadGenerators& threadGenerators() {
    thread_local ThreadGenerators generators;
    return generators;
}

}  // namespace

std::random_device& Randomizer::getRandomDevice() {
    static std::random_device device("/dev/urandom");
    return device;
}

std::mt19937& Randomizer::getDefaultGenerator() { return threadGenerators().defaultGenerator; }

std::mt19937& Randomizer::getReproducibleGenerator() {
    auto& stack = threadGenerators().reproducible;
    if (stack.empty())
        throw Exception("You are calling random outside of ComplexEffect apply or another thread; current TID " +
                        std::to_string(Utils::getThisThreadNativeId()));
    return *stack.back();
}

Randomizer::ReproducibleGeneratorScope Randomizer::setReproducibleGeneratorInternal(
    std::shared_ptr<std::mt19937> generator) {
    // Null is turned away before the push because getReproducibleGenerator dereferences the top
    // without a check.
    if (!generator)
        fail("Randomizer::setReproducibleGeneratorInternal: no generator given");
    threadGenerators().reproducible.push_back(std::move(generator));
    return ReproducibleGeneratorScope();
}

Randomizer::ReproducibleGeneratorScope::~ReproducibleGeneratorScope() {
    // A scope that was moved from pops nothing, so one push is undone once.
    if (!active_)
        return;
    auto& stack = threadGenerators().reproducible;
    if (!stack.empty())
        stack.pop_back();
}

std::shared_ptr<std::mt19937> Randomizer::makeReproducibleGenerator(std::optional<std::uint32_t> seed) {
    // Tests presence, not value: a seed of 0 is used as given.
    if (seed)
        return std::make_shared<std::mt19937>(*seed);
    std::random_device fresh("/dev/urandom");
    return std::make_shared<std::mt19937>(fresh());
}

}  // namespace BV
