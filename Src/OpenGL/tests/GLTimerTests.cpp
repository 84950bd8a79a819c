/*
 * Runs GPU timestamp queries, and the timer that pools them, against a live GL context. A query
 * goes from Created through Stopped to ResultReady, and back to Empty once it is deinit'ed. Where
 * a test has to control or watch the driver, it saves a function pointer from the render context,
 * puts a static function in its place and restores the saved pointer before it ends. The static
 * state behind those functions is shared by the whole program, so a test sets it afresh before
 * use.
 */
#include "Src/OpenGL/GLTimer.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Src/OpenGL/GLRenderContext.h"
#include "testing/gl/GLTestContext.h"

namespace {

using BV::GLTimestampQuery;
using State = GLTimestampQuery::State;

struct GLTimerTest : ::testing::Test {
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<BV::Testing::GLTestContext>();
        // Looked up after the GL context is made, because the lookup asks for the current one.
        render = BV::GLRenderContext::getCurrent();
        // A skip raised in SetUp keeps the test body from running, so the bodies may use
        // timestamps without asking again.
        if (!render->getShaderProfile().timestampsSupported)
            GTEST_SKIP() << "no timestamp queries";
    }
    // Runs after a skipped SetUp too; resetting a pointer that was never filled does nothing.
    void TearDown() override { context.reset(); }

    // Some GPU work between the points.
    static void drawSomething() {
        for (int i = 0; i < 16; ++i) {
            // Red runs from 0.0 to 0.9 and starts again at i = 10, so neighbouring clears differ
            // in colour.
            glClearColor(0.1f * static_cast<float>(i % 10), 0.2f, 0.3f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }

    std::unique_ptr<BV::Testing::GLTestContext> context;
    BV::GLRenderContext* render = nullptr;
};

// Reports results as not available until told otherwise, and counts result reads.
struct AvailabilityGate {
    // Static, because the functions installed as entry points have no object to carry their state.
    static inline bool open = false;
    static inline int resultReads = 0;
    static inline BV::GLEntryPoints::GetQueryObjectuiv real = nullptr;
    static inline BV::GLEntryPoints::GetQueryObjectui64v real64 = nullptr;
    static void availability(std::uint32_t id, std::uint32_t pname, std::uint32_t* out) {
        // Only the availability question is answered here, and only while the gate is shut; other
        // parameters go to the driver.
        if (pname == GL_QUERY_RESULT_AVAILABLE && !open) {
            *out = 0;
            return;
        }
        real(id, pname, out);
    }
    static void result(std::uint32_t id, std::uint32_t pname, std::uint64_t* out) {
        ++resultReads;
        real64(id, pname, out);
    }
};

TEST_F(GLTimerTest, TimestampsMeasureGPUTimeOnceAvailable) {
    AvailabilityGate::open = false;
    AvailabilityGate::resultReads = 0;
    // Saved before the replacements go in: saved afterwards, the forwarding functions would call
    // themselves without end.
    AvailabilityGate::real = render->getQueryObjectuiv;
    AvailabilityGate::real64 = render->getQueryObjectui64v;
    render->getQueryObjectuiv = &AvailabilityGate::availability;
    render->getQueryObjectui64v = &AvailabilityGate::result;

    GLTimestampQuery query(*render);
    query.init();
    EXPECT_EQ(query.state(), State::Created);
    EXPECT_NE(query.firstName(), 0u);
    query.insert();
    drawSomething();
    query.remove();
    EXPECT_EQ(query.state(), State::Stopped);
    // The GPU is done after this, so the refusal below comes from the shut gate and not from
    // unfinished work.
    glFinish();

    EXPECT_FALSE(query.tryGetResults());  // never waits, never reads early
    EXPECT_EQ(query.state(), State::Stopped);
    EXPECT_EQ(AvailabilityGate::resultReads, 0);

    AvailabilityGate::open = true;
    EXPECT_TRUE(query.tryGetResults());
    EXPECT_EQ(query.state(), State::ResultReady);
    // One read for the start timestamp and one for the end.
    EXPECT_EQ(AvailabilityGate::resultReads, 2);
    EXPECT_GT(query.result(), 0u);
    // GL timestamps count nanoseconds, so the bound is 60 seconds.
    EXPECT_LT(query.result(), 60'000'000'000ull);

    const std::uint64_t measured = query.result();
    EXPECT_TRUE(query.tryGetResults());  // ready: no GL reads again
    EXPECT_EQ(AvailabilityGate::resultReads, 2);
    EXPECT_EQ(query.result(), measured);

    // EXPECT carries on after a failure, so the driver's functions are put back even when a check
    // above fails.
    render->getQueryObjectuiv = AvailabilityGate::real;
    render->getQueryObjectui64v = AvailabilityGate::real64;
    query.deinit();
    EXPECT_EQ(query.state(), State::Empty);
    EXPECT_EQ(query.firstName(), 0u);
}

// Counters read back end before start (a driver fault) give no time rather than a huge one.
TEST_F(GLTimerTest, ABackwardsCounterPairReadsAsZero) {
    // Static so that the lambda below can read it without a capture.
    static std::uint32_t startName = 0;
    auto real = render->getQueryObjectui64v;
    // The start reads 5000 and the end 1000. Subtracted as unsigned 64-bit numbers that would wrap
    // to 18446744073709547616 instead of zero.
    render->getQueryObjectui64v = [](std::uint32_t id, std::uint32_t, std::uint64_t* out) {
        *out = id == startName ? 5000u : 1000u;
    };
    GLTimestampQuery query(*render);
    query.init();
    startName = query.firstName();
    query.insert();
    query.remove();
    glFinish();
    EXPECT_TRUE(query.tryGetResults());
    EXPECT_EQ(query.result(), 0u);
    render->getQueryObjectui64v = real;
    query.deinit();
}

TEST_F(GLTimerTest, PoolReusesGivenBackQueriesWithTheirObjects) {
    std::uint32_t firstName = 0;
    {
        BV::GLTimer timer(*render);
        BV::GLTimerQuery* first = timer.allocQuery();
        BV::GLTimerQuery* second = timer.allocQuery();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        firstName = first->firstName();
        EXPECT_NE(firstName, 0u);

        first->insert();
        drawSomething();
        first->remove();
        glFinish();  // results are available once the GPU has finished
        EXPECT_TRUE(first->tryGetResults());
        // GL counts a generated name as a query only once it has been used, so this check has to
        // follow insert.
        EXPECT_TRUE(glIsQuery(firstName));
        timer.deallocQuery(first);
        timer.deallocQuery(nullptr);

        BV::GLTimerQuery* again = timer.allocQuery();
        EXPECT_EQ(again, first);
        EXPECT_EQ(again->firstName(), firstName);  // no new query objects
        // Handing a query out again does not clear it: the old result stays until the next insert.
        EXPECT_EQ(again->state(), State::ResultReady);
        // Both queries are handed out at this point, so the size counts the queries made and not
        // the free ones.
        EXPECT_EQ(timer.poolSize(), 2u);

        // A reused query measures afresh.
        again->insert();
        again->remove();
        EXPECT_EQ(again->state(), State::Stopped);
    }
    EXPECT_FALSE(glIsQuery(firstName));  // the timer deleted its pool's objects
}

// Records every name handed to the query deletion.
struct DeletionLog {
    static inline std::vector<std::uint32_t> names;
    static inline BV::GLEntryPoints::DeleteQueries real = nullptr;
    static void deleteQueries(int count, const std::uint32_t* ids) {
        names.insert(names.end(), ids, ids + count);
        real(count, ids);
    }
};

// GL may hand a deleted name out again, so deleting it twice could take another
// owner's query object with it: a query deinit'ed in the pool is not deleted again
// by its timer.
TEST_F(GLTimerTest, QueryObjectsAreDeletedOnce) {
    DeletionLog::names.clear();
    DeletionLog::real = render->deleteQueries;
    render->deleteQueries = &DeletionLog::deleteQueries;
    std::uint32_t name = 0;
    {
        BV::GLTimer timer(*render);
        BV::GLTimerQuery* query = timer.allocQuery();
        ASSERT_NE(query, nullptr);
        // Taken before deinit, after which firstName gives 0.
        name = query->firstName();
        query->deinit();
        EXPECT_EQ(query->state(), State::Empty);
    }
    // Put back only after the timer is gone, so that a deletion from its destructor is logged as
    // well.
    render->deleteQueries = DeletionLog::real;
    EXPECT_EQ(std::count(DeletionLog::names.begin(), DeletionLog::names.end(), name), 1);
}

}  // namespace
