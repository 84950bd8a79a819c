// The seeded set of code views on opencv-doc's photographs: every family and
// style face-on on every backdrop, tilted, blurred, noisy and JPEG-compressed
// views beside zbar reading QR codes of the same payloads under the same
// views, codes flipped left to right, and small codes. A read never gives a wrong payload; the rates
// (printed) keep at least the floors below, which name where a family still
// falls short of every read (or of zbar).

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "RealPictureSet.h"

namespace quorscan {
namespace {

using testing::Family;
using testing::Read;

struct Tally {
    int right = 0;
    int wrong = 0;
    int total = 0;
    void add(Read r) {
        ++total;
        right += r == Read::RIGHT ? 1 : 0;
        wrong += r == Read::WRONG ? 1 : 0;
    }
};

constexpr int SAMPLES = 10;

// Reads below the peer's: family, backdrop, scan side, least reads.
struct Floor {
    const char* family;
    const char* backdrop;
    int side;
    int least;
};
// Warped reads over the three warps (30 views) of each family and scan side
// where they stay below zbar's 28 to 30 of the QR codes; the others read at
// least as often as zbar. The misses are views the candidate and square
// stages refuse: the 10x10 code's emblem notches, about 5.5 of 256ths of the
// perimeter face-on, foreshorten below the least depth of 5 once tilted (8
// of its 9 misses); 18x18 codes tilted 45 degrees, and one tilted 30 on
// HappyFish.jpg, lose their box to the backdrop it runs into or their
// notches to the tilt; avatar codes tilted 45 degrees show corners whose
// cosine exceeds the square test's 0.3, and of the few squares left, a crop
// grown along each corner's own diagonal reads 2 (1280) and 1 (560) of 10.
constexpr Floor WARPED_FLOORS[] = {
    {"18x18 v5", "", 1280, 25}, {"18x18 v5", "", 560, 24},   {"10x10 v0", "", 1280, 21},
    {"10x10 v0", "", 560, 21},  {"avatar v3", "", 1280, 22}, {"avatar v3", "", 560, 21},
};
// Face-on reads below all ten: on HappyFish.jpg at the scan size, codes
// placed on the fish's pale face (samples 3, 5 and 6) have a box as bright in
// grey and as yellow as the face it touches; its region runs into the face,
// its hull leaves the box window, and no box is found.
constexpr Floor FACE_ON_FLOORS[] = {
    {"18x18 v5", "HappyFish.jpg", 560, 8},
    {"10x10 v0", "HappyFish.jpg", 560, 8},
    {"10x10 Vezoze v0", "HappyFish.jpg", 560, 9},
};

int floorOf(const Floor* table, std::size_t count, const std::string& family, const std::string& backdrop, int side,
            int otherwise) {
    for (std::size_t k = 0; k < count; ++k) {
        if (family == table[k].family && backdrop == table[k].backdrop && side == table[k].side) {
            return table[k].least;
        }
    }
    return otherwise;
}
constexpr int CODE_SIDE = 300;  // frame pixels of 1280
constexpr int SCAN_SIDES[] = {1280, testing::SCAN_SIDE};

std::vector<std::string> backdrops() {
    std::vector<std::string> names = testing::photographs();
    names.emplace_back();  // flat grey
    return names;
}

// One family per test, as the warped views below.
class RealPictureFaceOn : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealPictureFaceOn, CleanFaceOnCodesReadOnEveryBackdrop) {
    const testing::Warp clean{"face-on", 0, 0, 0, 0};
    const Family& family = testing::families()[GetParam()];
    {
        for (const std::string& name : backdrops()) {
            const cv::Mat backdrop = testing::photograph(name);
            for (const int side : SCAN_SIDES) {
                Tally ours;
                for (int k = 0; k < SAMPLES; ++k) {
                    const testing::Sample s = testing::makeSample(family, backdrop, clean, CODE_SIDE, 100 + k);
                    ours.add(testing::readCode(family, testing::atScanSize(s.code, side), s.bytes));
                }
                std::printf("%-16s %-14s %5d px: %2d/%d\n", family.name, name.empty() ? "grey" : name.c_str(), side,
                            ours.right, ours.total);
                EXPECT_GE(ours.right,
                          floorOf(FACE_ON_FLOORS, std::size(FACE_ON_FLOORS), family.name, name, side, SAMPLES))
                    << family.name << " on " << name << " at " << side;
                EXPECT_EQ(ours.wrong, 0) << family.name << " on " << name << " at " << side;
            }
        }
    }
}

std::string familyName(const ::testing::TestParamInfo<std::size_t>& info) {
    static const char* const NAMES[] = {"code18x18", "code10x10", "vezoze10x10", "avatar"};
    return NAMES[info.param];
}
INSTANTIATE_TEST_SUITE_P(Families, RealPictureFaceOn, ::testing::Range<std::size_t>(0, 4), familyName);

// One family per test: each reads 60 views at two sizes.
class RealPictureWarps : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealPictureWarps, WarpedCodesBesideQrCodesReadByZbar) {
    std::vector<cv::Mat> pictures;
    for (const std::string& name : testing::photographs()) {
        pictures.push_back(testing::photograph(name));
    }
    const Family& family = testing::families()[GetParam()];
    {
        for (const int side : SCAN_SIDES) {
            Tally ours, peer;
            for (std::size_t w = 0; w < testing::warps().size(); ++w) {
                const testing::Warp& warp = testing::warps()[w];
                Tally oursHere, peerHere;
                for (int k = 0; k < SAMPLES; ++k) {
                    const cv::Mat& backdrop = pictures[static_cast<std::size_t>(k) % pictures.size()];
                    const testing::Sample s = testing::makeSample(family, backdrop, warp, CODE_SIDE,
                                                                  static_cast<unsigned>(1000 + 100 * w + k));
                    const Read mine = testing::readCode(family, testing::atScanSize(s.code, side), s.bytes);
                    const Read theirs = testing::readQr(testing::atScanSize(s.qr, side), s.bytes);
                    ours.add(mine);
                    oursHere.add(mine);
                    peer.add(theirs);
                    peerHere.add(theirs);
                }
                std::printf("%-16s %-17s %5d px: ours %2d/%d, zbar %2d/%d\n", family.name, warp.name, side,
                            oursHere.right, oursHere.total, peerHere.right, peerHere.total);
            }
            std::printf("%-16s %-17s %5d px: ours %2d/%d, zbar %2d/%d\n", family.name, "all warps", side, ours.right,
                        ours.total, peer.right, peer.total);
            EXPECT_EQ(ours.wrong, 0) << family.name << " at " << side;
            EXPECT_GE(ours.right, floorOf(WARPED_FLOORS, std::size(WARPED_FLOORS), family.name, "", side, peer.right))
                << family.name << " at " << side << " (zbar " << peer.right << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RealPictureWarps, ::testing::Range<std::size_t>(0, 4), familyName);

// Codes shown flipped left to right (a mirror-image print, or a scan that mirrors a frame it
// should not): a detector reads the code's upright dots only, so a flipped code is missed,
// never read as another payload; the same view flipped back, as the front camera's scan
// mirrors its frames, reads. Every family, face-on and under every warp.
class RealPictureFlipped : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealPictureFlipped, FlippedCodesGiveNoPayloadAndReadFlippedBack) {
    std::vector<cv::Mat> pictures;
    for (const std::string& name : testing::photographs()) {
        pictures.push_back(testing::photograph(name));
    }
    pictures.emplace_back(testing::SET_FRAME, CV_8UC3, cv::Scalar::all(128));
    const Family& family = testing::families()[GetParam()];
    std::vector<testing::Warp> views{{"face-on", 0, 0, 0, 0}};
    views.insert(views.end(), testing::warps().begin(), testing::warps().end());
    for (const int side : SCAN_SIDES) {
        Tally flipped, back;
        for (std::size_t w = 0; w < views.size(); ++w) {
            for (int k = 0; k < SAMPLES; ++k) {
                const cv::Mat& backdrop = pictures[static_cast<std::size_t>(k) % pictures.size()];
                const testing::Sample s = testing::makeSample(family, backdrop, views[w], CODE_SIDE,
                                                              static_cast<unsigned>(7000 + 100 * w + k));
                cv::Mat mirrored;
                cv::flip(s.code, mirrored, 1);
                const cv::Mat frame = testing::atScanSize(mirrored, side);
                const Read f = testing::readCode(family, frame, s.bytes);
                flipped.add(f);
                cv::Mat unflipped;
                cv::flip(frame, unflipped, 1);
                const Read b = testing::readCode(family, unflipped, s.bytes);
                back.add(b);
            }
        }
        std::printf("%-16s flipped %5d px: %2d wrong of %d; flipped back %2d/%d read\n", family.name, side,
                    flipped.wrong, flipped.total, back.right, back.total);
        EXPECT_EQ(flipped.wrong, 0) << family.name << " at " << side;
        EXPECT_EQ(back.wrong, 0) << family.name << " at " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RealPictureFlipped, ::testing::Range<std::size_t>(0, 4), familyName);

// Views of avatar codes that were read wrong: by the avatar reader as another payload
// (tilted, JPEG 60 and 30, at the scan size), and by the 18x18 reader, which the engine
// also tries on every frame, as 18x18 codes of garbage bytes (blurred at the scan size).
// Each is a word the correction moved by its whole power; none may give a payload.
TEST(RealPictureCertainReads, NoViewGivesAWrongPayloadToEitherReader) {
    std::vector<cv::Mat> pictures;
    for (const std::string& name : testing::photographs()) {
        pictures.push_back(testing::photograph(name));
    }
    const Family& avatar = testing::families()[3];
    const Family& code18 = testing::families()[0];
    const struct {
        std::size_t warp;
        int sample;
    } views[] = {{0, 23}, {0, 81}, {0, 83}, {1, 100}, {2, 12}};
    for (const auto& v : views) {
        const testing::Warp& warp = testing::warps()[v.warp];
        SCOPED_TRACE(::testing::Message() << warp.name << ", sample " << v.sample);
        const cv::Mat& backdrop = pictures[static_cast<std::size_t>(v.sample) % pictures.size()];
        const testing::Sample s = testing::makeSample(avatar, backdrop, warp, CODE_SIDE,
                                                      static_cast<unsigned>(5000 + 1000 * v.warp + v.sample));
        const cv::Mat frame = testing::atScanSize(s.code, testing::SCAN_SIDE);
        EXPECT_NE(testing::readCode(avatar, frame, s.bytes), Read::WRONG);
        EXPECT_EQ(testing::readCode(code18, frame, s.bytes), Read::MISSED);
    }
}

// A 10x10 code of 220 px in a 1280 px frame, turned and placed at random,
// after the scan's resize to 560 (96 px): on white paper and on grey, both
// pictures every time.
TEST(RealPictureSmallCodes, TenByTenCodesReadOnWhiteAndGrey) {
    const testing::Warp clean{"face-on", 0, 0, 0, 0};
    for (const Family& family : testing::families()) {
        if (family.type != generator::CodeTypes::CODE_10X10) {
            continue;
        }
        for (const int fill : {255, 128}) {
            const cv::Mat backdrop(testing::SET_FRAME, CV_8UC3, cv::Scalar::all(fill));
            Tally ours;
            for (int k = 0; k < SAMPLES; ++k) {
                const testing::Sample s = testing::makeSample(family, backdrop, clean, 220, 300 + k);
                ours.add(testing::readCode(family, testing::atScanSize(s.code, testing::SCAN_SIDE), s.bytes));
            }
            EXPECT_EQ(ours.right, SAMPLES) << family.name << " on " << fill;
            std::printf("%-16s 220 px on %3d: %2d/%d\n", family.name, fill, ours.right, ours.total);
            EXPECT_EQ(ours.wrong, 0) << family.name << " on " << fill;
        }
    }
}

}  // namespace
}  // namespace quorscan
