// Lens media in memory: files and archive entries read into data, and the
// resource-loader delegate that serves byte ranges of it.
#include <gtest/gtest.h>

#include <cstring>

#include "VideoIO/VideoIO/Apple/BVAAssetFactory.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "platform/dispatch/Dispatch.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

// Matches a substring of any captured line, so callers can give a stable part of the message and
// leave out the path that follows it.
bool logged(const Testing::LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(AssetFactoryData, PlainFilesAreMappedArchiveEntriesCopied) {
    Testing::LensVideoFixture lens;
    // Content of a known length, so the comparisons below also catch a short read or a wrong
    // length.
    const std::string content(5000, 'x');
    const std::string plain = lens.addFile("clip.mp4", content);
    const std::string root = lens.pack();

    Testing::LogCapture log;
    BVADataPtr mapped = BVAAssetFactory::dataWithPath(plain);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(mapped->isMapped());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->bytes()), mapped->length()), content);
    // Has to be checked before the archive read: the capture keeps its lines, and the read below
    // is expected to log this very text.
    EXPECT_FALSE(logged(log, "Can't open file descriptor"));

    // The root from pack() already ends in a slash, so the entry name is appended directly.
    BVADataPtr copied = BVAAssetFactory::dataWithPath(root + "clip.mp4");
    ASSERT_TRUE(copied);
    EXPECT_FALSE(copied->isMapped());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied->bytes()), copied->length()), content);
    // The line is expected although the load succeeds, so for an archive entry it does not mean
    // that the data is lacking.
    EXPECT_TRUE(logged(log, "[BVAAssetFactory] Can't open file descriptor for"));
}

TEST(AssetFactoryData, EmptyMissingAndBrokenFilesGiveNoData) {
    Testing::LensVideoFixture lens;
    const std::string empty = lens.addFile("empty.mp4", "");
    const std::string root = lens.pack();
    Testing::LogCapture log;
    // An empty file counts as a failure, not as data of length 0, and this one call leaves both of
    // the lines checked next.
    EXPECT_FALSE(BVAAssetFactory::dataWithPath(empty));
    EXPECT_TRUE(logged(log, "[BVAAssetFactory] Empty file for"));
    EXPECT_TRUE(logged(log, "[BVAAssetFactory] Can't read content of file with path"));

    // The message speaks of an exception, yet none reaches the caller: a missing entry shows as an
    // empty result and a log line.
    EXPECT_FALSE(BVAAssetFactory::tryGetDataWithPath(root + "missing.mp4"));
    EXPECT_TRUE(logged(log, "[BVAAssetFactory] Exception during open file with path"));
    EXPECT_FALSE(BVAAssetFactory::videoPlayerAssetWithPath(root + "missing.mp4"));
    EXPECT_TRUE(logged(log, "[BVAAssetFactory] Can't create video player asset with path"));
    // A null source gives an empty result as well, whatever the name passed with it.
    EXPECT_FALSE(BVAMemCopiedData(nullptr, "x"));
}

TEST(AssetFactoryAssets, AnArchiveEntryPlaysFromMemoryUnderTheCustomScheme) {
    Testing::LensVideoFixture lens;
    Platform::AV::Testing::ClipOptions options;
    // At the writer's 30 frames a second, 9 frames last 9 / 30 = 0.3 s, the duration expected
    // below.
    options.frames = 9;
    lens.addClip("clip.mp4", options);
    const std::string root = lens.pack();
    auto asset = BVAAssetFactory::videoPlayerAssetWithPath(root + "clip.mp4");
    ASSERT_TRUE(asset);
    // Only the entry name follows the scheme; the archive's own path is not part of the URL.
    EXPECT_EQ(asset->url(), "bvScheme://clip.mp4");
    // Its requests are answered on the global user-interactive queue.
    EXPECT_EQ(asset->resourceLoaderDelegateQueue(),
              Platform::Dispatch::globalQueue(Platform::Dispatch::QoS::UserInteractive));
    // An assertion, because the duration read next means something only once the values have
    // loaded.
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 0.3, 0.01);
    // The delegate lives exactly as long as the asset.
    auto owner = std::dynamic_pointer_cast<BVAURLAssetWithAssociatedObject>(asset);
    ASSERT_TRUE(owner);
    // A weak pointer watches the delegate without adding an owner, which would keep it from
    // expiring below.
    std::weak_ptr<void> delegate = owner->associatedObject();
    // `owner` and `asset` share one object, so both must let go before it is destroyed and its
    // delegate can go with it.
    owner.reset();
    asset.reset();
    EXPECT_TRUE(delegate.expired());

    // A file outside an archive keeps its path as the URL, without the custom scheme.
    auto plain = BVAAssetFactory::videoPlayerAssetWithPath(lens.folder.file("lens/clip.mp4"));
    EXPECT_EQ(plain->url(), lens.folder.file("lens/clip.mp4"));
}

class LoaderDelegate : public ::testing::Test {
protected:
    // Copies the text to the heap and hands the array to BVAData with a deleter, so the data
    // outlives the string passed in.
    std::shared_ptr<BVAData> data(const std::string& text) {
        auto* bytes = new std::uint8_t[text.size()];
        std::memcpy(bytes, text.data(), text.size());
        return std::make_shared<BVAData>(bytes, text.size(), [bytes] { delete[] bytes; });
    }
    // Shared by the requests of one test, so what the first request fills in is seen by the later
    // ones.
    Platform::AV::LoadingRequest::ContentInformation information;
    std::uint8_t target[64] = {};
};

TEST_F(LoaderDelegate, TheFirstRequestGetsTheContentInformationAndEveryOneItsBytes) {
    BVAAssetResourceLoaderStreamDelegate delegate(data("0123456789"), "lns://a.lns@@/v/clip.mp4");
    // Offset 2 and length 4 cover bytes 2 to 5 of the ten, which is "2345".
    Platform::AV::LoadingRequest first(information, 2, 4, target);
    EXPECT_TRUE(delegate.shouldWaitForLoadingOfRequestedResource(first));
    EXPECT_EQ(information.contentLength, 10);
    EXPECT_TRUE(information.byteRangeAccessSupported);
    EXPECT_EQ(information.contentType, "public.mpeg-4");
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 4), "2345");

    // Filled information is left as it is.
    information.contentType = "com.apple.m4v-video";
    // 6 + 4 = 10 ends exactly at the data's length, the last range that is still served.
    Platform::AV::LoadingRequest second(information, 6, 4, target);
    delegate.shouldWaitForLoadingOfRequestedResource(second);
    EXPECT_EQ(information.contentType, "com.apple.m4v-video");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 4), "6789");
}

TEST_F(LoaderDelegate, RangesPastTheEndAreRefusedWithoutReading) {
    BVAAssetResourceLoaderStreamDelegate delegate(data("0123456789"), "clip.mov");
    // With ten bytes, 8 + 4 = 12 and 0 + 11 = 11 run past the end, 11 + 0 starts past it even
    // though it asks for nothing, and -1 lies before the start.
    for (auto [offset, length] : {std::pair<std::int64_t, std::int64_t>{8, 4}, {11, 0}, {0, 11}, {-1, 2}}) {
        Platform::AV::LoadingRequest request(information, offset, length, target);
        // A refused request still returns true; the refusal is carried by the request's error, not
        // by the return value.
        EXPECT_TRUE(delegate.shouldWaitForLoadingOfRequestedResource(request));
        EXPECT_NE(request.error().find("exceeds data length 10"), std::string::npos) << offset << "+" << length;
        EXPECT_EQ(request.respondedLength(), 0);
    }
    // The content information is filled in even though every request here was refused, so it does
    // not depend on a valid range.
    EXPECT_EQ(information.contentType, "com.apple.quicktime-movie");
}

TEST_F(LoaderDelegate, AnUnknownExtensionIsTakenForMpeg4WithOneErrorLine) {
    Testing::LogCapture log;
    BVAAssetResourceLoaderStreamDelegate delegate(data("0123456789"), "clip.xyz");
    // The three requests share `information`, whose type is already set after the first, and the
    // error must not be logged again for the others.
    for (int i = 0; i < 3; ++i) {
        Platform::AV::LoadingRequest request(information, 0, 2, target);
        delegate.shouldWaitForLoadingOfRequestedResource(request);
    }
    EXPECT_EQ(information.contentType, "public.mpeg-4");
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("Can't detect media file UTType") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace BV
