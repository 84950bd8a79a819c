// The scene's graphics API linked without the renderer above it (vistrel_renderer): asking for
// the back end in use fails naming the library to link, never finds "no back end".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"

namespace {

using namespace BV::Diorel;

TEST(GraphicsAlone, TheBackEndInUseNamesTheMissingRenderer) {
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"currentResolver", [] { Rendering::currentResolver(); }},
        {"currentRenderer", [] { Rendering::currentRenderer(nullptr); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        try {
            use();
            ADD_FAILURE() << "the back end in use was found without the renderer";
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find("vistrel_renderer"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
