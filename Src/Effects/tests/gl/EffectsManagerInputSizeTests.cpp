#include <gtest/gtest.h>

#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Effects/EffectsManager.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

class EffectsManagerInputSize : public Testing::GLBackendTest {};

// A new size takes a new input frame buffer (and says so once); the same size again keeps it.
TEST_F(EffectsManagerInputSize, OnlyANewSizeReplacesTheInputFrameBuffer) {
    EffectsManager manager;
    Testing::LogCapture log;
    manager.updateInputImageSize({64, 32});
    EXPECT_EQ(manager.getInputImageSize(), (Size<unsigned>{64, 32}));
    EXPECT_EQ(log.count("CORE: Processed size was changed"), 1u);
    manager.updateInputImageSize({64, 32});
    EXPECT_EQ(log.count("CORE: Processed size was changed"), 1u);
    manager.updateInputImageSize({32, 64});
    EXPECT_EQ(manager.getInputImageSize(), (Size<unsigned>{32, 64}));
    EXPECT_EQ(log.count("CORE: Processed size was changed"), 2u);
}

}  // namespace
}  // namespace BV
