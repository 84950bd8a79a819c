// The reader gives back every surface it looks up (its lock and its reference)
// once the frame's callback returns, whatever the callback kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "CommunicationServiceClient/internal/CommunicationServiceReader.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/iosurface/IOSurface.h"
#include "testing/base/Eventually.h"
#include "testing/relay/InProcessRelay.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;

// Real mappings behind a lookup that counts what it hands out and keeps a
// reference of its own to each.
class CountingLookup {
public:
    ~CountingLookup() {
        for (IOSurfaceRef s : seen_)
            CFRelease(s);
    }
    IOSurfaceRef lookup(xpc_object_t object) {
        IOSurfaceRef surface = IOSurfaceLookupFromXPCObject(object);
        std::lock_guard lock(mutex_);
        ++lookups_;
        if (surface) {
            CFRetain(surface);
            seen_.push_back(surface);
        }
        return surface;
    }
    int lookups() {
        std::lock_guard lock(mutex_);
        return lookups_;
    }
    // Every surface handed out is held by this lookup alone again, and read by nobody.
    bool allGivenBack() {
        std::lock_guard lock(mutex_);
        return !seen_.empty() && std::all_of(seen_.begin(), seen_.end(), [](IOSurfaceRef s) {
            return CFGetRetainCount(s) == 1 && IOSurfaceGetUseCount(s) == 0;
        });
    }

private:
    std::mutex mutex_;
    int lookups_ = 0;
    std::vector<IOSurfaceRef> seen_;
};

class ReaderSurfaceReleaseTest : public InProcessRelayTest {
protected:
    void TearDown() override {
        reader.reset();
        InProcessRelayTest::TearDown();
    }

    CountingLookup surfaces;  // outlives the reader that calls it
    Recorder<ReaderState> frames;
    std::shared_ptr<uint8_t> kept;
    std::unique_ptr<CommunicationServiceReader> reader;
};

TEST_F(ReaderSurfaceReleaseTest, EverySurfaceLookedUpIsReleasedOnceItsCallbackReturns) {
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    // The callback keeps the last frame's data pointer (never read afterwards):
    // the bytes are lent for the call alone, so that keeps no surface.
    profile.frameCallback = [this](const VCam::Types::VideoFrame& frame) {
        kept = frame.data;
        ReceivedFrame r;
        r.size = frame.size;
        frames.update([&](ReaderState& s) { s.frames.push_back(r); });
    };
    ConnectionHandle connection = createConnection();
    ASSERT_TRUE(connection);
    reader =
        std::make_unique<CommunicationServiceReader>(std::move(connection), "Counted", std::move(profile),
                                                     [this](xpc_object_t object) { return surfaces.lookup(object); });
    ASSERT_TRUE(reader->connectToService());
    ASSERT_TRUE(reader->startSession());
    // The relay's demonstration picture, frame after frame.
    ASSERT_TRUE(frames.waitFor([](auto& s) { return s.frames.size() >= 5; }));
    ASSERT_TRUE(reader->stopSession());
    EXPECT_GE(surfaces.lookups(), 5);
    EXPECT_TRUE(eventually([&] { return surfaces.allGivenBack(); }));
    reader.reset();  // no callback runs any more
    EXPECT_TRUE(kept);
}

}  // namespace
