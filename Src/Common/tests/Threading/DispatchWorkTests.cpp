#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Src/Common/Base/Callable.h"
#include "platform/dispatch/Work.h"

namespace {

// An engine pool task must fit a dispatch work item inline: no allocation per dispatch.
static_assert(sizeof(BV::Common::Task) <= Platform::Dispatch::Work::INLINE_SIZE);

TEST(DispatchWork, CarriesAnEnginePoolTaskAndMoveOnlyState) {
    auto owned = std::make_unique<int>(5);
    int seen = 0;
    BV::Common::Task task([p = std::move(owned), &seen] { seen = *p; });
    Platform::Dispatch::Work work(std::move(task));
    Platform::Dispatch::Work moved = std::move(work);
    EXPECT_FALSE(work);
    moved();
    EXPECT_EQ(seen, 5);
    EXPECT_THROW(Platform::Dispatch::Work()(), std::bad_function_call);
}

}  // namespace
