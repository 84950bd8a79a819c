#include "Src/Diorel/Scripting/Math/MathBinder.h"

#include <mutex>
#include <sstream>
#include <thread>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::CommonBinder::MathBinder {
namespace {
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;

std::mutex sourceMutex;
ReproducibleGeneratorSource& source() {
    static ReproducibleGeneratorSource installed;
    return installed;
}

[[noreturn]] void noActiveGenerator() {
    std::ostringstream id;
    id << std::this_thread::get_id();
    throw Exception("You are calling random outside of ComplexEffect apply or another thread; current TID " + id.str());
}
}  // namespace

void setReproducibleGeneratorSource(ReproducibleGeneratorSource newSource) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source() = std::move(newSource);
}

float drawRandom() {
    ReproducibleGeneratorSource current;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        current = source();
    }
    if (!current)
        noActiveGenerator();
    const std::uint32_t u = current()();
    return static_cast<float>(u) * 0x1p-32f;
}

void bindScript(Diorel::Scripting::Binder& binder) {
    binder.beginScope("Math", PUBLIC);
    binder.addNativeFunction("random", [] { return drawRandom(); }, PUBLIC);
    binder.endScope();
    Detail::bindVectors(binder);
    Detail::bindQuat(binder);
    Detail::bindMatrices(binder);
}

}  // namespace BV::CommonBinder::MathBinder
