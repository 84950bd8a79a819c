/*
 * Checks the set of face masks, the two blob formats it is read from and its split into images.
 * Helpers put blobs together word by word, which gives old-format input and stored states that the
 * constructor would refuse. The difference to keep in mind is that the constructor checks its
 * zones and brings them to 8 bits, while the current-format reader takes them as stored and leaves
 * the checks to whatever builds a new set later. As in any exact layout test, offsets and failure
 * texts are part of what is fixed.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

#include "ombrels/Common/DataBlobs.h"
#include "ombrels/Common/FaceZones.h"
#include "ombrels/tests/FailureOf.h"

namespace BV::Ombrels::Common {
namespace {

using Testing::failureOf;
using Zones = FaceZones::ZoneMap;

// Values step by 37 and wrap at 256, so with seed 9 the pixel at index 7 is 9 + 259 = 268, stored
// as 12. As 37 is odd, no value repeats within 256 pixels, and another seed changes every pixel,
// so shifted or swapped masks show up.
cv::Mat mask(int rows, int cols, uint8_t seed) {
    cv::Mat mat(rows, cols, CV_8UC1);
    for (int i = 0; i < rows * cols; ++i)
        mat.at<uint8_t>(i / cols, i % cols) = static_cast<uint8_t>(seed + 37 * i);
    return mat;
}

// The order matters: cv::norm throws on matrices of different type or size, and the earlier
// comparisons keep such pairs away from it.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

uint32_t wordAt(const std::string& data, std::size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

void appendWord(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A current-format blob of these zones and this size, as any writer may have made it.
std::string currentBlob(const std::vector<std::pair<FaceZoneId, cv::Mat>>& zones, cv::Size size) {
    // Four words come first, the last of them the zone count, then one identifier per zone, the
    // masks as one matrix list, and width before height. The size is a parameter of its own, so it
    // can contradict the masks.
    std::string out;
    for (uint32_t word : {0u, 2u, 0u, static_cast<uint32_t>(zones.size())})
        appendWord(out, word);
    std::vector<cv::Mat> masks;
    for (const auto& [id, zone] : zones) {
        appendWord(out, static_cast<uint32_t>(id));
        masks.push_back(zone);
    }
    out += vectorCVMatPngToData(masks);
    appendWord(out, static_cast<uint32_t>(size.width));
    appendWord(out, static_cast<uint32_t>(size.height));
    return out;
}

// An old-format blob: one entry per image, images encoded as PNG after the entries.
std::string oldBlob(const std::vector<std::pair<std::array<uint32_t, 4>, cv::Mat>>& images) {
    std::vector<std::string> files;
    for (const auto& image : images) {
        // An empty matrix leaves its file at no bytes, since cv::imencode would throw on it; this
        // is how an entry pointing at an empty picture is made.
        std::vector<unsigned char> file;
        if (!image.second.empty())
            cv::imencode(".png", image.second, file);
        files.emplace_back(file.begin(), file.end());
    }
    std::string out;
    appendWord(out, 0);
    appendWord(out, 1);
    appendWord(out, static_cast<uint32_t>(images.size()));
    // Offsets count from the start of the blob. The header takes 12 bytes and each entry 20, an
    // offset and four identifiers, so the first file starts at 32 with one image and at 52 with
    // two. No file length is stored.
    std::size_t offset = 12 + 20 * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        appendWord(out, static_cast<uint32_t>(offset));
        for (uint32_t id : images[i].first)
            appendWord(out, id);
        offset += files[i].size();
    }
    for (const std::string& file : files)
        out += file;
    return out;
}

TEST(FaceZoneIdNames, NameEveryZoneAndRefuseOthers) {
    EXPECT_EQ(to_string(FaceZoneId::Accessories), "Accessories");
    EXPECT_EQ(to_string(FaceZoneId::None), "None");
    EXPECT_EQ(failureOf([] { to_string(static_cast<FaceZoneId>(11)); }), "unknown FaceZoneId 11");
}

TEST(FaceZonesSet, KeepsOneSizeAndEightBitZones) {
    // A float mask runs from 0 to 1 and is scaled to 0 to 255 when stored. Rows come first in
    // cv::Mat but width comes first in cv::Size, so 480 rows by 640 columns read as 640x480.
    cv::Mat face(480, 640, CV_32FC1, cv::Scalar(1.0f));
    face.at<float>(0, 0) = 0.0f;
    const FaceZones zones(Zones{{FaceZoneId::Face, face}});
    EXPECT_EQ(zones.zonesSize(), cv::Size(640, 480));
    const cv::Mat stored = zones.getZone(FaceZoneId::Face);
    EXPECT_EQ(stored.type(), CV_8UC1);
    EXPECT_EQ(stored.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(stored.at<uint8_t>(1, 1), 255);

    cv::Mat hair = mask(10, 10, 1);
    const FaceZones shared(Zones{{FaceZoneId::Hair, hair}});
    // A mask that is already 8-bit is shared, not copied: writing to it later changes the set as
    // well. Clone it first if the set must stay as it was.
    hair.at<uint8_t>(0, 0) = 99;
    EXPECT_EQ(shared.getZone(FaceZoneId::Hair).at<uint8_t>(0, 0), 99);

    // Without zones there is nothing to take a size from, so an empty set needs one given
    // explicitly.
    EXPECT_EQ(failureOf([] { FaceZones(Zones{}); }), "Empty face zones");
    EXPECT_TRUE(FaceZones(Zones{}, cv::Size(3, 2)).availableZones().empty());
    EXPECT_EQ(failureOf([] {
                  FaceZones(Zones{{FaceZoneId::Hair, mask(10, 10, 0)}, {FaceZoneId::Face, mask(20, 10, 0)}});
              }),
              "FaceZones: inconsistent zones sizes");
    EXPECT_EQ(failureOf([&] { shared.getZone(FaceZoneId::Face); }), "Cannot find zone with zoneId = Face");
}

TEST(FaceZonesSet, AddsAndResizesIntoNewSets) {
    const FaceZones base(Zones{{FaceZoneId::Face, mask(4, 4, 3)}});
    EXPECT_EQ(base.withOptionalZone(FaceZoneId::Hair, cv::Mat(), false).availableZones(), base.availableZones());
    // A set without a size takes that of the first zone added, even with resizing switched off.
    const FaceZones adopted = FaceZones().withOptionalZone(FaceZoneId::Eye, mask(3, 5, 0), false);
    EXPECT_EQ(adopted.zonesSize(), cv::Size(5, 3));

    // The last argument allows resizing to the size of the set. The mask holds 200 everywhere, so
    // its value stays the same however the pixels are interpolated, and the base set must not gain
    // the zone.
    const FaceZones shrunk = base.withOptionalZone(FaceZoneId::Hair, cv::Mat(8, 8, CV_8UC1, cv::Scalar(200)), true);
    EXPECT_EQ(shrunk.getZone(FaceZoneId::Hair).size(), cv::Size(4, 4));
    EXPECT_EQ(shrunk.getZone(FaceZoneId::Hair).at<uint8_t>(2, 2), 200);
    EXPECT_FALSE(base.hasZone(FaceZoneId::Hair));
    EXPECT_EQ(failureOf([&] { base.withOptionalZone(FaceZoneId::Hair, mask(8, 8, 0), false); }),
              "Can't add zone with different size");
    const cv::Mat replacement = mask(4, 4, 77);
    EXPECT_TRUE(
        samePixels(base.withOptionalZone(FaceZoneId::Face, replacement, false).getZone(FaceZoneId::Face), replacement));

    // Unequal sides would expose a swap of width and height.
    const FaceZones resized = base.resize(cv::Size(2, 6));
    EXPECT_EQ(resized.getZone(FaceZoneId::Face).size(), cv::Size(2, 6));
    EXPECT_EQ(FaceZones(Zones{}, cv::Size(1, 1)).resize(cv::Size(7, 9)).zonesSize(), cv::Size(7, 9));
}

TEST(FaceZonesFormat, WritesTheCurrentFormatAndReadsItBack) {
    const cv::Mat hair = mask(4, 4, 5);
    const cv::Mat face = mask(4, 4, 9);
    const FaceZones zones(Zones{{FaceZoneId::Hair, hair}, {FaceZoneId::Face, face}});
    // With two zones the identifiers stand at 16 and 20 and the mask list begins at 24. Its count
    // is therefore at 28, its two 8-byte descriptors run from 32 to 48, and the plane count
    // follows. Width and height are the last two words.
    const std::string blob = FaceZonesConverter::faceZonesToData(zones);
    EXPECT_EQ(wordAt(blob, 0), 0u);
    EXPECT_EQ(wordAt(blob, 4), 2u);
    EXPECT_EQ(wordAt(blob, 8), 0u);
    EXPECT_EQ(wordAt(blob, 12), 2u);
    EXPECT_EQ(wordAt(blob, 16), 0u);
    EXPECT_EQ(wordAt(blob, 20), 1u);
    EXPECT_EQ(wordAt(blob, 28), 2u);  // two descriptors
    EXPECT_EQ(wordAt(blob, 48), 1u);  // one plane
    EXPECT_EQ(wordAt(blob, blob.size() - 8), 4u);
    EXPECT_EQ(wordAt(blob, blob.size() - 4), 4u);
    EXPECT_EQ(blob.size() % 4, 0u);

    const FaceZones back = FaceZonesConverter::faceZonesFromData(blob);
    EXPECT_EQ(back.availableZones(), zones.availableZones());
    EXPECT_EQ(back.zonesSize(), cv::Size(4, 4));
    EXPECT_TRUE(samePixels(back.getZone(FaceZoneId::Hair), hair));
    EXPECT_TRUE(samePixels(back.getZone(FaceZoneId::Face), face));

    // Two blobs in a row show that the record form stops exactly at the end of the first, where
    // the whole-blob form would refuse the rest.
    const std::string chained = blob + blob;
    std::size_t offset = 0;
    FaceZonesConverter::faceZonesFromData({reinterpret_cast<const unsigned char*>(chained.data()), chained.size()},
                                          offset);
    EXPECT_EQ(offset, blob.size());
    EXPECT_TRUE(FaceZonesConverter::faceZonesFromData(FaceZonesConverter::faceZonesToData(FaceZones(Zones{}, {3, 3})))
                    .availableZones()
                    .empty());
}

TEST(FaceZonesFormat, RefusesCorruptCurrentBlobs) {
    const std::string good = FaceZonesConverter::faceZonesToData(FaceZones(Zones{{FaceZoneId::Hair, mask(4, 4, 5)}}));
    auto withWord = [&](std::size_t at, uint32_t value) {
        std::string bad = good;
        std::memcpy(bad.data() + at, &value, 4);
        return bad;
    };
    struct Case {
        std::string blob;
        std::string message;
    };
    // Words 4 and 8 are versions, each checked by itself. A zone count of 2 in a blob with one
    // zone makes the reader take the list's version as a second identifier, so the list seems to
    // start at 24, where its count of 1 is read as a version.
    const Case cases[] = {
        {good.substr(0, 6), "length too small: 6"},
        {withWord(4, 3), "Unrecognized version: 3"},
        {withWord(8, 1), "Unrecognized version: 1"},
        {withWord(12, 2), "Unrecognized version: 1"},
        {good + "abcd", "offset and data size mismatch"},
        {good.substr(0, good.size() - 4), "offset and data size mismatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { FaceZonesConverter::faceZonesFromData(c.blob); }), c.message);
    // An identifier outside the enumeration is no corruption: it is stored as it is.
    EXPECT_TRUE(FaceZonesConverter::faceZonesFromData(withWord(16, 12)).hasZone(static_cast<FaceZoneId>(12)));

    // The record reader leaves the offset where a failed read stopped: past the
    // words it read, inside the mask list when that fails.
    struct Stop {
        std::string record;
        std::size_t stoppedAt;
    };
    const std::string lead(8, '\0');
    // With one zone the mask list starts at 20, so a wrong version there stops the reader at 24.
    // Cutting two bytes leaves the width whole and the height broken, so that read stops four
    // bytes before the full length.
    for (const Stop& stop : {Stop{withWord(4, 3), 8}, Stop{withWord(8, 1), 12}, Stop{withWord(20, 7), 24},
                             Stop{good.substr(0, good.size() - 2), good.size() - 4}}) {
        const std::string buffer = lead + stop.record;
        std::size_t offset = lead.size();
        EXPECT_NE(failureOf([&] {
                      FaceZonesConverter::faceZonesFromData(
                          {reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size()}, offset);
                  }),
                  "no failure");
        EXPECT_EQ(offset, lead.size() + stop.stoppedAt) << stop.stoppedAt;
    }
}

TEST(FaceZonesFormat, TheCurrentReaderTakesZonesAndSizeAsStored) {
    // Another depth stays: a float zone is not brought to 8 bits on reading.
    const cv::Mat half(4, 4, CV_32FC1, cv::Scalar(0.5f));
    // 0.5 * 255 = 127.5 is stored as 128 in the 8-bit plane and comes back as 128 / 255, about
    // 0.502. From then on the value is stable, which is why a second round trip can be compared
    // exactly.
    const FaceZones wide = FaceZonesConverter::faceZonesFromData(currentBlob({{FaceZoneId::Hair, half}}, {4, 4}));
    const cv::Mat hair = wide.getZone(FaceZoneId::Hair);
    ASSERT_EQ(hair.type(), CV_32FC1);
    EXPECT_NEAR(cv::norm(hair, cv::Mat(4, 4, CV_32FC1, cv::Scalar(128.0 / 255.0)), cv::NORM_INF), 0.0, 1e-6);
    EXPECT_TRUE(samePixels(
        FaceZonesConverter::faceZonesFromData(FaceZonesConverter::faceZonesToData(wide)).getZone(FaceZoneId::Hair),
        hair));

    // A size the zones do not have, even a negative one, is kept as stored.
    struct Stored {
        cv::Size size;
    };
    for (const Stored stored : {Stored{{5, 4}}, Stored{{4, -1}}, Stored{{0, 0}}}) {
        const std::string blob = currentBlob({{FaceZoneId::Face, mask(4, 4, 3)}}, stored.size);
        const FaceZones read = FaceZonesConverter::faceZonesFromData(blob);
        EXPECT_EQ(read.zonesSize(), stored.size);
        EXPECT_TRUE(samePixels(read.getZone(FaceZoneId::Face), mask(4, 4, 3))) << stored.size;
        // Writing has to use the stored size and not one worked out from the zones: the blob must
        // come out byte for byte the same, even with a height of -1.
        EXPECT_EQ(FaceZonesConverter::faceZonesToData(read), blob) << stored.size;
        // Whatever makes a new set from it checks the zones again; resize brings them to one size.
        EXPECT_EQ(failureOf([&] { read.withOptionalZone(FaceZoneId::Hair, mask(4, 4, 0), false); }),
                  "FaceZones: inconsistent zones sizes")
            << stored.size;
        EXPECT_EQ(read.resize({2, 2}).getZone(FaceZoneId::Face).size(), cv::Size(2, 2));
    }

    // Zones of different sizes or depths read as they are and are written again as they
    // are; the split into images refuses to merge them.
    const std::vector<std::pair<FaceZoneId, cv::Mat>> mixed[] = {
        {{FaceZoneId::Hair, mask(4, 4, 1)}, {FaceZoneId::Face, mask(2, 3, 2)}},
        {{FaceZoneId::Hair, mask(4, 4, 1)}, {FaceZoneId::Face, half}},
    };
    for (const auto& zones : mixed) {
        const FaceZones read = FaceZonesConverter::faceZonesFromData(currentBlob(zones, {4, 4}));
        const FaceZones again = FaceZonesConverter::faceZonesFromData(FaceZonesConverter::faceZonesToData(read));
        // The second read is compared with the first and not with the source masks, because the
        // float zone already changed from 0.5 to 128 / 255 on its first trip.
        for (const auto& [id, zone] : zones)
            EXPECT_TRUE(samePixels(again.getZone(id), read.getZone(id))) << to_string(id);
        EXPECT_THROW(FaceZonesConverter::splitFaceZones(read), cv::Exception);
    }
}

TEST(FaceZonesFormat, ReadsTheOldFormat) {
    cv::Mat three;
    cv::merge(std::vector<cv::Mat>{mask(4, 6, 1), mask(4, 6, 2), mask(4, 6, 3)}, three);
    // Each of the four identifiers names the zone in the channel at its position, and 9 marks a
    // channel without a zone. Only the first channel is kept here, although the picture has three.
    const FaceZones hairOnly = FaceZonesConverter::faceZonesFromData(oldBlob({{{0, 9, 9, 9}, three}}));
    EXPECT_EQ(hairOnly.availableZones(), std::set<FaceZoneId>{FaceZoneId::Hair});
    EXPECT_TRUE(samePixels(hairOnly.getZone(FaceZoneId::Hair), mask(4, 6, 1)));
    EXPECT_EQ(hairOnly.zonesSize(), cv::Size(6, 4));

    // Zones are gathered across images: Face is the second channel of the first picture and Body,
    // identifier 3, the first channel of the second.
    const FaceZones two =
        FaceZonesConverter::faceZonesFromData(oldBlob({{{0, 1, 9, 9}, three}, {{3, 9, 9, 9}, three}}));
    EXPECT_TRUE(samePixels(two.getZone(FaceZoneId::Body), mask(4, 6, 1)));
    EXPECT_TRUE(samePixels(two.getZone(FaceZoneId::Face), mask(4, 6, 2)));
    EXPECT_TRUE(FaceZonesConverter::faceZonesFromData(oldBlob({})).availableZones().empty());

    const std::string blob = oldBlob({{{0, 9, 9, 9}, three}});
    std::size_t offset = 0;
    // Only the whole-blob form falls back to the old format. The record form treats its version 1
    // as unknown, so old blobs cannot be chained.
    EXPECT_EQ(failureOf([&] {
                  FaceZonesConverter::faceZonesFromData(
                      {reinterpret_cast<const unsigned char*>(blob.data()), blob.size()}, offset);
              }),
              "Unrecognized version: 1");
}

TEST(FaceZonesFormat, RefusesCorruptOldBlobs) {
    cv::Mat three;
    cv::merge(std::vector<cv::Mat>{mask(4, 6, 1), mask(4, 6, 2), mask(4, 6, 3)}, three);
    const std::string good = oldBlob({{{0, 9, 9, 9}, three}});
    auto withWord = [&](std::size_t at, uint32_t value) {
        std::string bad = good;
        std::memcpy(bad.data() + at, &value, 4);
        return bad;
    };
    struct Case {
        std::string blob;
        std::string message;
    };
    // Four identifiers on a three-channel picture leave the last without a channel, while four
    // times 9 leaves no zone at all. Word 12 is the first image's offset, aimed at the header and
    // then past the end. The huge image count would need over 5 GB of entries. Cutting to 40 bytes
    // keeps the 32 bytes before the file and only its 8-byte PNG signature.
    const Case cases[] = {
        {oldBlob({{{0, 1, 2, 3}, three}}), "there are not enough zones in serialized data for FaceZones"},
        {oldBlob({{{9, 9, 9, 9}, three}}), "Empty face zones"},
        {withWord(12, 4), "invalid serialized data for FaceZones"},  // the header's bytes are no picture
        {withWord(12, 0x7fffffff), "Wrong image offset in serialized data for FaceZones: 2147483647"},
        {withWord(8, 0x10000000), "Wrong image count in serialized data for FaceZones: 268435456"},
        {good.substr(0, 40), "invalid serialized data for FaceZones"},
        {oldBlob({{{0, 9, 9, 9}, mask(4, 6, 0)}, {{1, 9, 9, 9}, mask(5, 6, 0)}}),
         "FaceZones: inconsistent zones sizes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { FaceZonesConverter::faceZonesFromData(c.blob); }), c.message);
    EXPECT_TRUE(FaceZonesConverter::faceZonesFromData(withWord(16, 14)).hasZone(static_cast<FaceZoneId>(14)));
    // An image of no bytes is the decoder's to refuse, with OpenCV's own exception.
    EXPECT_THROW(FaceZonesConverter::faceZonesFromData(oldBlob({{{0, 9, 9, 9}, cv::Mat()}})), cv::Exception);
    // Calls the old-format reader directly, so it has to check for itself that the first two
    // words, 8 bytes, are there before reading them.
    const std::string shortOld = good.substr(0, 7);
    EXPECT_EQ(failureOf([&] {
                  FaceZonesConverter::faceZonesFromDataOld(reinterpret_cast<const unsigned char*>(shortOld.data()), 7);
              }),
              "length too small: 7");
}

TEST(FaceZonesSplit, GroupsZonesFourToAnImage) {
    Zones five;
    for (FaceZoneId id : {FaceZoneId::Hair, FaceZoneId::Face, FaceZoneId::Neck, FaceZoneId::Body, FaceZoneId::Eye})
        five[id] = mask(3, 3, static_cast<uint8_t>(id));
    // Images are filled in ascending order of identifier, four zones each, so the fifth zone opens
    // a second image.
    const auto images = FaceZonesConverter::splitFaceZones(FaceZones(five));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].first.zoneIds[3], FaceZoneId::Body);
    EXPECT_EQ(images[1].first.zoneIds[0], FaceZoneId::Eye);
    EXPECT_EQ(images[1].first.zoneIds[1], FaceZoneId::None);
    // The last image still has four channels, unlike the matrix list, which fills a single one up
    // to three. Unused channels are marked None and hold zeros, so a reader can rely on one
    // channel count for both images.
    EXPECT_EQ(images[1].second.channels(), 4);
    std::vector<cv::Mat> channels;
    cv::split(images[1].second, channels);
    EXPECT_TRUE(samePixels(channels[0], five[FaceZoneId::Eye]));
    EXPECT_EQ(cv::countNonZero(channels[3]), 0);
}

}  // namespace
}  // namespace BV::Ombrels::Common
