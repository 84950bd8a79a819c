/*
 * Keeps one process-wide pointer to the installed back-end lookup and forwards both queries
 * through it. registerCurrentGraphics must run before either query, which otherwise throws.
 */
#include "Src/Diorel/Graphics/CurrentGraphics.h"

#include <atomic>
#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Rendering {

namespace {
// Set by its library's initialiser in the program's start-up; read on any thread.
std::atomic<const ICurrentGraphics*> installed{nullptr};

const ICurrentGraphics& graphics() {
    // The acquire load pairs with the release store in registerCurrentGraphics, so a thread that
    // sees the pointer also sees the object behind it fully built.
    if (const ICurrentGraphics* current = installed.load(std::memory_order_acquire))
        return *current;
    throw Exception(std::string("The GPU back end in use is found through the renderer library ") +
                    CURRENT_GRAPHICS_LIBRARY + ", which this program does not link or did not initialise");
}
}  // namespace

// Stores only the address; a later call replaces the earlier one.
void registerCurrentGraphics(const ICurrentGraphics& given) { installed.store(&given, std::memory_order_release); }

Resolver& currentResolver() { return graphics().resolver(); }

IRenderer* currentRenderer(Scene* scene) { return graphics().renderer(scene); }

}  // namespace BV::Diorel::Rendering
