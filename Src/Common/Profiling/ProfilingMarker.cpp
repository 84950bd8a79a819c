/*
 * Reserves a whole record in the current thread's buffer, writes its 20-byte header and holds the
 * context's lock until destruction.
 */
#include "Src/Common/Profiling/ProfilingMarker.h"

#include <bit>

#include "Src/Common/Profiling/ProfilingContext.h"
#include "Src/Common/Utils.h"

namespace BV {

static_assert(std::endian::native == std::endian::little, "profiling records are written in host byte order");

ProfilingMarker::ProfilingMarker(std::uint32_t fieldCount, std::size_t dataSize, std::int64_t timeStampNano) {
    using namespace ProfilingRecordLayout;
    // dataSize excludes the field type tags: one Command field gives 4 + 4 + 20 = 28 bytes. The
    // 64-bit product keeps a large fieldCount from wrapping.
    const std::uint64_t size = std::uint64_t{dataSize} + std::uint64_t{FIELD_TYPE_SIZE} * fieldCount + HEADER_SIZE;
    // A record larger than a block can never be stored; it is skipped.
    if (size > RecordingBufferLimits::CAPACITY)
        return;
    ProfilingContext& context = ProfilingContext::current();
    position_ = context.allocationHook(context, static_cast<std::uint32_t>(size));
    if (!position_)
        return;
    // Set only once a reservation has left the lock held, so the destructor skips the unlock
    // otherwise.
    lockedContext_ = &context;
    if (timeStampNano <= 0)
        timeStampNano = static_cast<std::int64_t>(Utils::getWallTimeNano());
    writeU32(fieldCount);
    writeFieldData(&timeStampNano, sizeof(timeStampNano));
    writeU32(context.threadId);
    writeU32(Utils::getThisThreadCpuCore());
}

ProfilingMarker::~ProfilingMarker() {
    if (lockedContext_)
        lockedContext_->lock.unlock();
}

}  // namespace BV
