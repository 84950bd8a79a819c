/*
 * Exercises the stack of GL contexts through pushes, pops, scopes and the reference-holding state
 * object. The first push on an empty stack also saves the context that was current, so the depth
 * goes from 0 to 2, and the matching pop drops both entries and returns to 0. UseStackTop relies
 * on the stack to know what is current, while QueryCurrentContext asks the platform, which matters
 * once a context was switched without a push. Results are read from the current context, the depth
 * and the reference counts.
 */
#include "Src/OpenGL/OpenGLContextScope.h"
#include "Src/OpenGL/OpenGLContextStack.h"
#include "platform/gl/GLContextRecord.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace BV::OpenGL;
using BV::Testing::GLTestContext;

namespace {
struct ContextStack : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    void TearDown() override { releaseOpenGLThread(); }
};
}  // namespace

TEST_F(ContextStack, PushMakesContextCurrentAndPopRestoresThePrevious) {
    GLTestContext a, b;
    // Constructing b made it current, so a has to be selected again to be the context that the
    // first push saves.
    a.makeCurrent();
    pushOpenGLContext(b.get(), PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), b.get());
    EXPECT_EQ(openGLContextStackDepth(), 2u);
    pushOpenGLContext(b.get(), PushOpenGLContextMode::UseStackTop);
    // Pushing the context that is already current still adds an entry, so every push needs its own
    // pop. The depth runs 0, 2, 3, then 2 and 0 on the way back.
    EXPECT_EQ(openGLContextStackDepth(), 3u);
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), b.get());
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), a.get());
    EXPECT_EQ(openGLContextStackDepth(), 0u);
}

// A scope's context is current inside it and the previous one after, thrown or not; a null
// context leaves the stack alone.
TEST_F(ContextStack, AScopeMakesItsContextCurrentUntilItEnds) {
    GLTestContext a, b;
    a.makeCurrent();
    try {
        OpenGLContextScope scope(b.get());
        EXPECT_EQ(getOpenGLContext(), b.get());
        // Unwinding destroys the scope before the handler is entered, so its pop has already
        // happened when the checks below run.
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(getOpenGLContext(), a.get());
    EXPECT_EQ(openGLContextStackDepth(), 0u);
    {
        // A null scope adds no entry at all, unlike pushOpenGLContext with null, which still saves
        // the current context and needs a pop.
        OpenGLContextScope none(nullptr);
        EXPECT_EQ(getOpenGLContext(), a.get());
        EXPECT_EQ(openGLContextStackDepth(), 0u);
    }
    EXPECT_EQ(getOpenGLContext(), a.get());
}

TEST_F(ContextStack, PushNullKeepsCurrentAndStackHoldsReferences) {
    GLTestContext a;
    // Other holders, such as being current, also count, so the test compares against this starting
    // value and not a fixed number.
    const long before = ::Platform::GL::referenceCount(a.get());
    pushOpenGLContext(nullptr, PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), a.get());
    EXPECT_EQ(openGLContextStackDepth(), 2u);
    // The stack is now [a, a]: the saved context and the one standing in for null. Each entry
    // holds one reference, and a single pop releases both.
    EXPECT_EQ(::Platform::GL::referenceCount(a.get()), before + 2);
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), a.get());
    EXPECT_EQ(openGLContextStackDepth(), 0u);
    EXPECT_EQ(::Platform::GL::referenceCount(a.get()), before);
}

TEST_F(ContextStack, PopOnEmptyStackLogsOnceAndLeavesNoContextCurrent) {
    GLTestContext a;
    BV::Testing::LogCapture log;
    // Constructing a context does not push it, so the stack is empty although a is current. The
    // unmatched pop leaves even that context unbound.
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(log.count("Trying to pop OpenGL context when stack is empty"), 1u);
    EXPECT_EQ(getOpenGLContext(), nullptr);
}

TEST_F(ContextStack, QueryModeSavesWhatThePlatformReports) {
    GLTestContext a, b, c;
    a.makeCurrent();
    pushOpenGLContext(b.get(), PushOpenGLContextMode::UseStackTop);          // [a, b]
    c.makeCurrent();                                                         // behind the stack's back
    pushOpenGLContext(nullptr, PushOpenGLContextMode::QueryCurrentContext);  // saves c, not b
    EXPECT_EQ(getOpenGLContext(), c.get());
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);  // top b differs from the popped c
    EXPECT_EQ(getOpenGLContext(), b.get());
    popOpenGLContext(PushOpenGLContextMode::UseStackTop);
    EXPECT_EQ(getOpenGLContext(), a.get());

    c.makeCurrent();
    // The stack is empty again, so this push saves c as reported by the platform, and the pop in
    // the same mode returns to it.
    pushOpenGLContext(b.get(), PushOpenGLContextMode::QueryCurrentContext);
    EXPECT_EQ(getOpenGLContext(), b.get());
    popOpenGLContext(PushOpenGLContextMode::QueryCurrentContext);
    EXPECT_EQ(getOpenGLContext(), c.get());
    EXPECT_EQ(openGLContextStackDepth(), 0u);
}

TEST_F(ContextStack, ContextStateRetainsAndReleases) {
    GLTestContext a, b;
    const long aBefore = ::Platform::GL::referenceCount(a.get());
    {
        OpenGLContextState state(a.get());
        OpenGLContextState copy = state;
        // The original and its copy each retain the context, hence two more references.
        EXPECT_EQ(::Platform::GL::referenceCount(a.get()), aBefore + 2);
        OpenGLContextState& alias = copy;
        // An assignment that released the old context before retaining the new one could drop the
        // reference it is about to take.
        copy = alias;  // self-assignment changes nothing
        // Switching the copy to b gives up its reference to a, leaving only the one held by the
        // first state.
        copy.setContext(b.get());
        EXPECT_EQ(::Platform::GL::referenceCount(a.get()), aBefore + 1);
        setAndDumpOpenGLContext(a.get(), copy);
        EXPECT_EQ(getOpenGLContext(), a.get());
        // The starting count was taken while b was current, so a must stop being current or the
        // final count would be one too high.
        releaseOpenGLThread();  // being current holds a reference too
    }
    EXPECT_EQ(::Platform::GL::referenceCount(a.get()), aBefore);
}
