/*
 * Imports maps from folders held in memory and checks what arrives in the Map, in the exceptions
 * and in the log. A folder holds either one protobuf map.bin or a set of text files with landmarks
 * and numbered views, and the two differ in how they treat bad or absent input, so each has its
 * own builder and tests. Small helpers below the importer, for measurement lines, number formats
 * and view names, are tested directly. The last test writes a map to a real folder and reads it
 * back, which ties the exporter to the importer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "MapScene.h"
#include "OE/Multiview/map.pb.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/MapLimits.h"
#include "src/OE/Multiview/MapLoader.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::Testing::MemoryFileFactory;

// Turns the outcome of a call into text, so that one comparison covers both throwing and normal
// cases. The text is copied into the result before the exception object goes away. Exceptions not
// derived from std::exception pass through.
std::string message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

void setVector(varora::Vector3f* v, double x, double y, double z) {
    v->set_x(static_cast<float>(x));
    v->set_y(static_cast<float>(y));
    v->set_z(static_cast<float>(z));
}

// A map of landmarks (id, position, normal) and one keyframe looking along
// the map's +z that measures `measured` with the given descriptor sizes.
io_varora_multiview::Map protoMap(const std::vector<std::uint64_t>& ids, const std::vector<std::uint64_t>& measured,
                                  const std::vector<int>& descriptorBytes, const std::vector<unsigned>& layers = {}) {
    io_varora_multiview::Map map;
    // Landmarks with an odd index get a normal of their own; the even ones leave it unset, which
    // the importer reads as zero and has to replace.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* l = map.mutable_landmarks()->add_landmarks();
        l->set_id(ids[i]);
        setVector(l->mutable_position(), 0.1 * i, 0.2, 3.0);
        if (i % 2)
            setVector(l->mutable_normal(), 0, 1, 0);
    }
    auto* o = map.add_observations();
    o->mutable_feature_descriptor_info()->set_type(io_varora_multiview::FeatureDescriptorInfo_Type_ORB_SHARP);
    auto* k = o->mutable_key_frame();
    k->set_pyramid_scale_factor(2.0f);
    auto* camera = k->mutable_camera();
    camera->set_width(640);
    camera->set_height(480);
    camera->set_focal_length_x(500);
    camera->set_focal_length_y(500);
    camera->set_principal_point_x(300);
    camera->set_principal_point_y(250);
    // The descriptor sizes, and the layers unless that list is empty, are indexed in step with the
    // measured ids, so they must be at least as long.
    for (std::size_t i = 0; i < measured.size(); ++i) {
        auto* p = k->add_key_points();
        p->set_landmark_id(measured[i]);
        p->set_x(10.0f + i);
        p->set_y(20.0f);
        p->set_layer(layers.empty() ? 1 : layers[i]);
        p->set_orientation(45.0f);
        p->set_feature_descriptor_binary(std::string(static_cast<std::size_t>(descriptorBytes[i]), '\x5a'));
    }
    map.set_gravity_aligned(true);
    return map;
}

TEST(VisionMapFiles, ProtobufMapsAndTheirRefusals) {
    MemoryFileFactory folder;
    folder.Add("map.bin", protoMap({7, 8, 9}, {7, 8, 12}, {32, 31, 32}).SerializeAsString());
    const auto map = OE::ImportMap(folder, false, "jpg");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->descriptorType, OE::FeatureDescriptorType::ORB_SHARP);
    EXPECT_TRUE(map->gravityAligned);
    ASSERT_EQ(map->landmarks.size(), 3u);
    ASSERT_EQ(map->keyframes.size(), 1u);
    const OE::Keyframe& k = *map->keyframes[0];
    EXPECT_EQ(k.kind, OE::KeyframeKind::STORED);
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    EXPECT_EQ(k.name.rfind("keyframe", 0), 0u);
    EXPECT_EQ(k.frame.camera.principalPoint, Eigen::Vector2d(300, 250));
    // Unknown id 12 skipped; the 31-byte descriptor becomes empty, its measurement stays.
    ASSERT_EQ(k.measurements.size(), 2u);
    EXPECT_EQ(k.measurements[0].keypoint.descriptor.cols, 32);
    EXPECT_TRUE(k.measurements[1].keypoint.descriptor.empty());
    const OE::Keypoint& kp = k.measurements[0].keypoint;
    EXPECT_EQ(kp.scale, 2.0);
    // Layer 1 doubles the coordinates about pixel centres: (10 + 0.5) * 2 - 0.5 = 20.5, and
    // likewise 40.5 for y. Plain doubling would give 20 and shift the point by half a pixel.
    EXPECT_EQ(kp.positionLevel0, Eigen::Vector2d(2 * 10.5 - 0.5, 2 * 20.5 - 0.5));
    // Zero normal: back towards the camera along its axis; a set one kept.
    EXPECT_EQ(map->landmarks[0]->normal, Eigen::Vector3d(0, 0, -1));
    EXPECT_EQ(map->landmarks[1]->normal, Eigen::Vector3d(0, 1, 0));
    // Unmeasured landmarks of map.bin are usable too.
    EXPECT_EQ(map->landmarks[2]->status, 3);
    EXPECT_TRUE(map->landmarks[2]->enabled);

    OE::Testing::VisionLogCapture log;
    struct Refusal {
        std::string name;
        std::string content;
        std::string thrown;
        std::string logged;
    };
    // A refusal shows itself in one of two ways: an exception with a message, or a null map with a
    // log line. 4294967301 is 2^32 + 5, so it equals 5 once cut to 32 bits, although the two ids
    // differ as 64-bit numbers.
    const std::vector<Refusal> refusals = {
        {"ids equal in their low 32 bits", protoMap({5, 4294967301ull}, {}, {}).SerializeAsString(),
         "Landmark ID is not unique", ""},
        {"not a map", "\x0a\xff\xff\xff", "", "VaroRA: ERROR. Failed to parse the content of the map file.\n"},
    };
    for (const Refusal& r : refusals) {
        MemoryFileFactory bad;
        bad.Add("map.bin", r.content);
        bad.Add("landmarks.txt", "# header\n1 0 0 1\n");  // never a fall-back
        // Declared outside the lambda so that it can be checked after an exception; the assignment
        // then never happens and it stays null.
        std::unique_ptr<OE::Map> result;
        const std::size_t linesBefore = log.texts().size();
        EXPECT_EQ(message([&] { result = OE::ImportMap(bad, false, "jpg"); }),
                  r.thrown.empty() ? "no exception" : r.thrown)
            << r.name;
        EXPECT_EQ(result, nullptr) << r.name;
        if (!r.logged.empty()) {
            EXPECT_EQ(log.texts().size(), linesBefore + 1) << r.name;
            EXPECT_EQ(log.texts().back(), r.logged) << r.name;
            EXPECT_NE(log.lines().back().sourceLine, 0u) << r.name;
        }
    }

    // Keyframe names continue across imports.
    const auto again = OE::ImportMap(folder, false, "jpg");
    // The number follows the eight letters of "keyframe". It is compared with that of the previous
    // import, not with a fixed value, because the counter outlives a single import and other tests
    // may have advanced it.
    EXPECT_EQ(std::stoul(again->keyframes[0]->name.substr(8)), std::stoul(k.name.substr(8)) + 1);

    // A keyframe picture that cannot be read refuses the map and uses up no number.
    io_varora_multiview::Map pictured = protoMap({1}, {}, {});
    pictured.mutable_observations(0)->mutable_key_frame()->set_filename("gone.jpg");
    MemoryFileFactory noPicture;
    noPicture.Add("map.bin", pictured.SerializeAsString());
    EXPECT_EQ(message([&] { (void)OE::ImportMap(noPicture, true, "jpg"); }), "Failed to read keyframe file");
    const auto next = OE::ImportMap(folder, false, "jpg");
    // The failed import lies between these two, yet the numbers are adjacent: a number is taken
    // only once the picture has been read.
    EXPECT_EQ(std::stoul(next->keyframes[0]->name.substr(8)), std::stoul(again->keyframes[0]->name.substr(8)) + 1);

    // More keyframes than the covisibility tables are sized for: refused.
    io_varora_multiview::Map huge = protoMap({1}, {}, {});
    // The map already has one observation, so adding the maximum gives one more than allowed, the
    // smallest count that is refused.
    for (std::size_t i = 0; i < OE::MapLimits::MAX_KEYFRAMES; ++i)
        huge.add_observations();
    MemoryFileFactory tooMany;
    tooMany.Add("map.bin", huge.SerializeAsString());
    EXPECT_EQ(OE::ImportMap(tooMany, false, "jpg"), nullptr);

    // Key point layers at or past the 7 keyframe levels are dropped with an error line.
    MemoryFileFactory deep;
    // Layer 6 is the last valid one and 7 the first invalid. 4000000000 would be negative as a
    // signed 32-bit number and would then pass a check against the upper bound alone. The bad key
    // points go, but the map and the good one stay.
    deep.Add("map.bin", protoMap({1, 2, 3}, {1, 2, 3}, {32, 32, 32}, {6, 7, 4000000000u}).SerializeAsString());
    const auto kept = OE::ImportMap(deep, false, "jpg");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->keyframes[0]->measurements.size(), 1u);
    EXPECT_EQ(kept->keyframes[0]->measurements[0].keypoint.level, 6);
}

// A hand-written text map of three views.
MemoryFileFactory textMap(bool keypointsInfo) {
    MemoryFileFactory f;
    f.Add("view000_intrinsic.txt", "# a\n# b\n# c\n640 480 500 510 0.01 0\n");
    // Landmark 9 has no normal and gets the default; landmark 11 appears in none of the
    // measurement files, so it stands for the unmeasured case.
    f.Add("landmarks.txt", "# id x y z nx ny nz\n3 0.5 0.25 4 0 0 -1\n9 1 1 5\n11 2 2 6 0 1 0\n");
    if (keypointsInfo)
        f.Add("keypoints_info.txt", "# scale\n1.5\n");
    for (int v = 0; v < 3; ++v) {
        const std::string n = OE::MakeViewName(v, 3, "");
        // The view number is the x translation, which gives each view a pose that can be told from
        // the others.
        f.Add(n + "_extrinsic.txt", "# modelview matrix\n1 0 0 " + std::to_string(v) + "\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
        f.Add(n + "_intrinsic.txt", "# a\n# b\n# c\n640 480 500 510 0.01 0\n");
        // The first line lacks the orientation and the second has it, so both accepted lengths
        // occur in each view.
        f.Add(n + "_measurements.txt", "# id level x y score orientation\n3 2 10.5 20.25 0.75\n9 0 1 2 0.5 30\n");
    }
    // Only view 1 gets an attitude, and its length is 2, so the importer has to normalise it.
    f.Add("view001_sensors.txt", "# line 1: attitude\n0 0 0 2\n");
    return f;
}

TEST(VisionMapFiles, EveryLandmarkWordIsConvertedBeforeTheLineIsJudged) {
    struct Case {
        std::string lines;
        bool throws;
        std::size_t landmarks;
    };
    // The lines follow two valid landmarks. A short line ends the reading, so the complete
    // landmark 4 after it is lost and two remain. The first row repeats id 3 and still gives three
    // landmarks: a repeated id is accepted here, unlike in map.bin.
    const std::vector<Case> cases = {
        {"3 1 1 5 0 1\n", false, 3},   // five or six words: no normal
        {"3 1\n4 1 1 5\n", false, 2},  // fewer than four ends the file
        {"3 1 x\n", true, 0},          // ... but its words are converted first
        {"3 1 1 5 0 a\n", true, 0},    // a word of a lost normal too
        {"x 1 1 5\n", true, 0},
    };
    for (const Case& c : cases) {
        MemoryFileFactory folder = textMap(false);
        // Replaces the landmark file that the builder has already added under this name.
        folder.Add("landmarks.txt", "# id x y z nx ny nz\n3 0.5 0.25 4 0 0 -1\n9 1 1 5\n" + c.lines);
        if (c.throws) {
            EXPECT_ANY_THROW(OE::ImportMap(folder, false, "jpg")) << c.lines;
            continue;
        }
        const auto map = OE::ImportMap(folder, false, "jpg");
        ASSERT_NE(map, nullptr) << c.lines;
        EXPECT_EQ(map->landmarks.size(), c.landmarks) << c.lines;
    }
}

TEST(VisionMapFiles, TextMapsReadViewsUntilTheFirstMissingOne) {
    MemoryFileFactory folder = textMap(false);
    const auto map = OE::ImportMap(folder, false, "jpg");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->keyframes.size(), 3u);
    EXPECT_EQ(map->keyframes[2]->name, "view002.jpg");
    // The value used when the folder has no keypoints_info.txt; with the file, its 1.5 is taken,
    // as checked further down.
    EXPECT_EQ(map->keyframes[0]->pyramidScaleFactor, 1.1);
    EXPECT_FALSE(map->keyframeImagesLoaded);
    const OE::Keypoint& k = map->keyframes[0]->measurements[0].keypoint;
    // Level 2 gives 2 * 2 = 4 even though the pyramid factor of this keyframe is 1.1, whose square
    // would be 1.21. The position follows as 4 * (10.5 + 0.5) - 0.5 = 43.5.
    EXPECT_EQ(k.scale, 4.0);
    EXPECT_EQ(k.positionLevel0, Eigen::Vector2d(4 * 11.0 - 0.5, 4 * 20.75 - 0.5));
    // -1 marks a measurement whose line had no orientation.
    EXPECT_EQ(k.orientation, -1.0);
    EXPECT_EQ(map->keyframes[1]->frame.attitude.coeffs(), Eigen::Vector4d(0, 0, 0, 1));
    EXPECT_TRUE(map->keyframes[1]->frame.attitudeValid);
    EXPECT_FALSE(map->keyframes[0]->frame.attitudeValid);
    // View 1 has no rotation and a translation of +1 in x, so the inverse pose, the camera's place
    // in the map, is at -1.
    EXPECT_EQ(map->keyframes[1]->inversePose.Translation(), Eigen::Vector3d(-1, 0, 0));
    EXPECT_EQ(map->keyframes[0]->frame.camera.principalPoint, Eigen::Vector2d(320, 240));
    EXPECT_NEAR(map->keyframes[0]->frame.camera.focalLength.y(), 510, 1e-9);
    // Unmeasured text landmarks stay disabled; measured ones are usable.
    EXPECT_EQ(map->landmarks[2]->status, 0);
    EXPECT_EQ(map->landmarks[0]->status, 3);
    EXPECT_EQ(map->landmarks[1]->normal, Eigen::Vector3d(0, 0, -1));

    MemoryFileFactory withInfo = textMap(true);
    EXPECT_EQ(OE::ImportMap(withInfo, false, "jpg")->keyframes[0]->pyramidScaleFactor, 1.5);

    // A landmarks.bin that does not parse: no map at all.
    MemoryFileFactory broken = textMap(false);
    // The folder still has a valid landmarks.txt. The binary file takes precedence, and its
    // failure does not lead back to the text.
    broken.Add("landmarks.bin", "\x0a\xff\xff");
    {
        OE::Testing::VisionLogCapture log;
        EXPECT_EQ(OE::ImportMap(broken, false, "jpg"), nullptr);
        EXPECT_EQ(log.texts(),
                  std::vector<std::string>{"VaroRA: ERROR. Failed to parse the content of the landmarks file.\n"});
    }
    // Pictures asked for and missing end the views before the first.
    EXPECT_TRUE(OE::ImportMap(folder, true, "jpg")->keyframes.empty());
    MemoryFileFactory empty;
    EXPECT_EQ(OE::ImportMap(empty, false, "jpg"), nullptr);

    // As many views as a map may hold load; one more is refused.
    MemoryFileFactory full = textMap(false);
    // Adds only the pose and the camera. A view without a measurements file still counts, so these
    // two are enough to reach the limit.
    const auto addView = [&full](std::size_t v) {
        const std::string n = OE::MakeViewName(static_cast<int>(v), 3, "");
        full.Add(n + "_extrinsic.txt", "# modelview matrix\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
        full.Add(n + "_intrinsic.txt", "# a\n# b\n# c\n640 480 500 510 0.01 0\n");
    };
    // Views 0 to 2 come from the builder, so the numbers go on at 3 without a gap; a gap would end
    // the reading there.
    for (std::size_t v = 3; v < OE::MapLimits::MAX_KEYFRAMES; ++v)
        addView(v);
    const auto fullMap = OE::ImportMap(full, false, "jpg");
    ASSERT_NE(fullMap, nullptr);
    EXPECT_EQ(fullMap->keyframes.size(), OE::MapLimits::MAX_KEYFRAMES);
    // Numbers start at 0, so this view is one past the limit. The whole map is refused instead of
    // being cut to the allowed count.
    addView(OE::MapLimits::MAX_KEYFRAMES);
    EXPECT_EQ(OE::ImportMap(full, false, "jpg"), nullptr);
}

TEST(VisionMapFiles, MeasurementLines) {
    struct Case {
        std::string name;
        std::string body;
        std::string thrown;
        std::size_t records;
        double orientation;
    };
    // Numbers that do not fit an int and levels outside the pyramid are treated differently.
    // 4294967301 would wrap to 5 and 3000000000 exceeds 2147483647, so both count as corruption,
    // while the least int is still a valid id. Levels 7 and -1 fit an int and merely drop their
    // line, so of the three lines only the one with level 6 remains. A missing newline at the end
    // is accepted, an empty line between records is not.
    const std::vector<Case> cases = {
        {"five values", "3 1 10.5 20.25 0.75\n", "", 1, -1.0},
        {"six values", "3 1 10.5 20.25 0.75 90\n", "", 1, 90.0},
        {"no final newline", "3 1 10.5 20.25 0.75 90", "", 1, 90.0},
        {"four values", "3 1 10.5 20.25\n", "3d model (text format) is corrupted", 0, 0},
        {"junk", "3 1 10.5 20.25 0.75 90 x\n", "3d model (text format) has junk in it", 0, 0},
        {"junk after five", "3 1 10.5 20.25 0.75 x\n", "3d model (text format) has junk in it", 0, 0},
        {"blank line inside", "3 1 10.5 20.25 0.75\n\n3 1 1 1 1\n", "3d model (text format) is corrupted", 0, 0},
        {"level past the pyramid", "3 7 1 1 1\n3 -1 1 1 1\n3 6 1 1 1\n", "", 1, -1.0},
        {"id past the int range", "4294967301 1 1 1 1\n", "3d model (text format) is corrupted", 0, 0},
        {"least int id", "-2147483648 1 1 1 1\n", "", 1, -1.0},
        {"level past the int range", "3 3000000000 1 1 1\n", "3d model (text format) is corrupted", 0, 0},
    };
    for (const Case& c : cases) {
        MemoryFileFactory f;
        f.Add("m.txt", "# id level x y score orientation\n" + c.body);
        OE::KeypointRecords records;
        // When the reader throws, the assignment does not take place and the list stays empty,
        // which matches the 0 records expected in those rows.
        EXPECT_EQ(message([&] { records = OE::ReadMeasurementsFromTextFormat(f, "m.txt"); }),
                  c.thrown.empty() ? "no exception" : c.thrown)
            << c.name;
        ASSERT_EQ(records.size(), c.records) << c.name;
        if (c.records) {
            EXPECT_EQ(records[0].keypoint.orientation, c.orientation) << c.name;
        }
    }
    OE::Testing::VisionLogCapture log;
    MemoryFileFactory none;
    // A missing file is no error for the caller: it gives an empty list and one log line, so a
    // view may come without measurements.
    EXPECT_TRUE(OE::ReadMeasurementsFromTextFormat(none, "gone.txt").empty());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"VaroRA: File gone.txt not found. \n\n"});
}

TEST(VisionMapFiles, NumberFormatsAndAlignedBlocks) {
    EXPECT_EQ(OE::FormatReal(0.1), "0.1");
    // Ten significant digits are kept, counted from the first non-zero digit and not from the
    // decimal point. The export test below relies on this precision.
    EXPECT_EQ(OE::FormatReal(1234567.891234), "1234567.891");
    EXPECT_EQ(OE::FormatReal(0.000000000001), "1e-12");
    // The longest cells, 0.25 and -1.5, have four characters, so each cell is padded on the left
    // to four and one space separates the columns. The last row has no newline.
    const std::string block = OE::FormatBlock({{1, 0, 0, 0.25}, {0, 1, 0, -1.5}, {0, 0, 1, 3}, {0, 0, 0, 1}});
    EXPECT_EQ(block, "   1    0    0 0.25\n   0    1    0 -1.5\n   0    0    1    3\n   0    0    0    1");
    EXPECT_EQ(OE::MakeViewName(7, 3, "_x.txt"), "view007_x.txt");
    // The 3 is a minimum width: 7 is filled up to 007, while 1234 keeps all its digits.
    EXPECT_EQ(OE::MakeViewName(1234, 3, ""), "view1234");
}

TEST(VisionMapFiles, ExportThenImportKeepsTheMap) {
    OE::testing::PlaneMap scene(80, 3);
    OE::Map& map = scene.map;
    map.landmarks[1]->status = 1;  // not exported
    map.keyframes[0]->measurements[2].inlier = false;
    map.keyframes[0]->frame.attitude = Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
    // A pose with rotation and translation on each axis, so that a swapped sign, a transposed
    // matrix or a lost pose file would show after the import.
    map.keyframes[0]->SetPose(OE::Pose(Eigen::Vector3d(0.01, -0.02, 0.03), Eigen::Vector3d(0.1, 0.2, -0.3)));
    QuorTesting::TempFolder out;
    OE::ExportToTextFormat(map, out.path());
    EXPECT_EQ(QuorTesting::TempFolder::read(out.file("info.txt")), "version = 2\n");

    OE::SystemFileFactory folder(out.path());
    const auto back = OE::ImportMap(folder, true, "jpg");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->keyframeImagesLoaded);
    ASSERT_EQ(back->landmarks.size(), map.landmarks.size() - 1);
    // j counts the imported landmarks and falls one behind i after the landmark that was not
    // exported.
    for (std::size_t i = 0, j = 0; i < map.landmarks.size(); ++i) {
        if (i == 1)
            continue;
        const OE::Landmark& a = *map.landmarks[i];
        const OE::Landmark& b = *back->landmarks[j++];
        for (int c = 0; c < 3; ++c) {
            // Ten significant digits limit the relative error, so the tolerance grows with the
            // coordinate once that exceeds 1. The components of a unit normal need no such
            // scaling.
            EXPECT_NEAR(b.position[c], a.position[c], 1e-9 * std::max(1.0, std::fabs(a.position[c])));
            EXPECT_NEAR(b.normal[c], a.normal[c], 1e-9);
        }
    }
    ASSERT_EQ(back->keyframes.size(), 1u);
    const OE::Keyframe& k = *back->keyframes[0];
    EXPECT_EQ(k.name, "view000.jpg");
    EXPECT_LT((k.pose.GetMatrix4() - map.keyframes[0]->pose.GetMatrix4()).norm(), 1e-9);
    EXPECT_LT(k.frame.attitude.angularDistance(map.keyframes[0]->frame.attitude), 1e-9);
    EXPECT_TRUE(k.frame.attitudeValid);
    // Two are gone: the measurement of landmark 1, which was not exported, and the one marked as
    // no inlier. They are different entries because the scene measures its landmarks in order, one
    // each.
    EXPECT_EQ(k.measurements.size(), map.keyframes[0]->measurements.size() - 2);
    // Compression to jpg changes pixel values, so the picture is recognised by its width.
    EXPECT_EQ(k.frame.pyramid->GetLevelImage(0).width, scene.grey.cols);
    EXPECT_EQ(back->descriptorType, OE::FeatureDescriptorType::ORB_BLURRY);

    // A map without keyframes: only the info and landmark files.
    OE::Map bare;
    QuorTesting::TempFolder alone;
    OE::ExportToTextFormat(bare, alone.path());
    EXPECT_EQ(QuorTesting::TempFolder::read(alone.file("landmarks.txt")), "# id x y z nx ny nz\n");
    EXPECT_EQ(QuorTesting::TempFolder::read(alone.file("keypoints_info.txt")), "");

    // A view without extrinsics: identity pose and a fresh frame.
    const auto [pose, frame] = OE::ReadKeyFrameInfo(folder, 5, 3);
    EXPECT_EQ(pose.GetMatrix4(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(frame.numLevels, 7);
    const auto [pose0, frame0] = OE::ReadKeyFrameInfo(folder, 0, 3);
    EXPECT_LT((pose0.GetMatrix4() - map.keyframes[0]->pose.GetMatrix4()).norm(), 1e-9);
    EXPECT_TRUE(frame0.attitudeValid);
}

}  // namespace
