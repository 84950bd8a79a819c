/*
 * Tracks a picture marker from folder to result: a marker folder is written to a temporary place,
 * the marker is rendered at a known pose, and the reported model view matrix is compared with that
 * pose. A model is created by its first registration and loads its chunks at a later one, so the
 * number of times parameters are handed in decides when instances can appear. Most tests go
 * through the manager and a shared fixture; one drives the tracker directly with an external
 * detection. The last test changes the global device class and restores it.
 */
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"
#include "Src/Tracking/TrackingManager.h"
#include "testing/engine/LogCapture.h"
#include "src/OE/NFT/Detection/DetectorState.h"
#include "src/OE/NFT/tests/TargetScene.h"
#include "src/OE/NFT/tests/VocabularyFiles.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

namespace BV {
namespace {

// The core resources' natural-feature vocabulary.
void ensureNaturalFeatureVocabulary() {
    OE::NFT::testing::ensureVocabularyFiles(std::filesystem::path(Utils::getCoreResourcesPath()) /
                                            "NaturalFeatureTracker" / "SystemData");
}

namespace Bit = TrackingRequirement;
namespace fs = std::filesystem;

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed by the time the function returns.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The detector's vocabulary in the engine's core resources (the build writes one there;
// else one clustered from pictures that are not targets, left for the other tests), and a
// planar marker folder of graf1.
class NaturalFeatureFolders {
public:
    // The process id keeps test processes that run at the same time apart. Two instances in one
    // process would share the folder, and the first to be destroyed would remove it for both.
    NaturalFeatureFolders() : root_(fs::temp_directory_path() / ("nft-manager-" + std::to_string(::getpid()))) {
        ensureNaturalFeatureVocabulary();
        // Written before the picture because this call makes the poster folder; cv::imwrite does
        // not create folders.
        writeFile(root_ / "poster/info.json", "{}");
        cv::imwrite((root_ / "poster/image.png").string(), OE::NFT::testing::loadTarget(400));
    }
    // Only the temporary folder goes; the vocabulary lies in the core resources and stays.
    ~NaturalFeatureFolders() { fs::remove_all(root_); }
    // The same normalized string is used as the key in the models table and compared with the
    // reported modelPath, so both sides must spell the path alike.
    std::string marker() const { return Utils::normalizedPath((root_ / "poster").string()); }

private:
    fs::path root_;
};

// The marker's path is both the model's key and its single chunk file. The height of 2 scales the
// reported translation, so a distance of 1.6 marker heights comes out as 3.2.
TrackingParameters markerParameters(const std::string& marker) {
    TrackingParameters parameters;
    auto& target = parameters.naturalFeatureParameters.models[marker];
    target.chunkFiles = {marker};
    target.modelHeight = 2.0f;
    return parameters;
}

class TrackingManagerNaturalFeatureTest : public ::testing::Test {
protected:
    TrackingManagerNaturalFeatureTest() {
        // A photo's tracker loads and detects within the frame: the frames below are deterministic.
        Tracking::TrackerOptions options = manager.getTrackerOptions();
        // Changed on a copy of the current options and written back, so the others keep their
        // values.
        options.recordingState = Tracking::TrackerOptionsDefaults::PHOTO_RECORDING_STATE;
        manager.setTrackerOptions(options);
        const OE::Camera view = OE::NFT::testing::viewCamera();
        // The focal length and picture size come from the test scene's camera; with other values
        // the tracked pose would not match the one the marker is rendered at.
        manager.setCameraInfo(CameraInfo(CameraType::Back, static_cast<float>(view.focalLength.x()),
                                         {view.width, view.height}, RectTransform{}));
    }

    cv::Mat renderMarker() const {
        // Static, so the picture and its plane are built once and shared by the tests that use
        // this fixture. With a plane size of 1.0 the translation in truth counts in marker
        // heights.
        static const cv::Mat target = OE::NFT::testing::loadTarget(400);
        static const OE::NFT::PlanarModel plane(OE::NFT::testing::imageOf(target), 1.0);
        return OE::NFT::testing::renderPlanar(target, plane, truth);
    }

    // The engine hands the manager the lens's parameters before every frame.
    // (A fresh instance each frame holding the lens's markers, as the engine builds it.)
    void useParameters(const TrackingParameters& parameters) {
        // Kept so that trackFrame can hand the markers in again. This call is the first
        // registration and the next trackFrame makes the second, which loads the chunks.
        lensMarkers = parameters.naturalFeatureParameters;
        manager.setTrackingParameters(withLensMarkers());
    }
    TrackingParameters withLensMarkers() const {
        TrackingParameters parameters;
        // Reads the optional without a check, so lensMarkers must be set before this is called.
        parameters.naturalFeatureParameters = *lensMarkers;
        return parameters;
    }

    std::shared_ptr<TrackingData> trackFrame(ColorSpace space = ColorSpace::Grayscale, bool mirrored = false) {
        // Tests that call setTrackingParameters on the manager themselves leave lensMarkers empty;
        // no frame then registers anything, and they control the number of registrations.
        if (lensMarkers)
            manager.setTrackingParameters(withLensMarkers());
        cv::Mat picture = renderMarker();
        // Flip code 1 swaps left and right, as a mirrored camera picture would be.
        if (mirrored)
            cv::flip(picture, picture, 1);
        if (space == ColorSpace::BGRA)
            cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGRA);
        // The image is given the Mat's own pixels and a deallocator that does nothing, so the Mat
        // stays the owner and has to outlive it. The row step is passed along as rows may be
        // padded.
        ImageObjC frame(picture.data, picture.cols, picture.rows, picture.step, space, ImageBase::doNothingDeallocator);
        auto data = std::make_shared<TrackingData>();
        // Time moves on by a thirtieth of a second per frame and never repeats within a test: the
        // first frame is at 1.0, the fourth at 1.0 + 3 / 30 = 1.1.
        manager.track(&frame, nullptr, data, {1.0 + frames++ / 30.0, true}, nullptr);
        return data;
    }

    // graf1 facing the camera (its y up, the camera's down) from 1.6 units, a little turned.
    const OE::Pose truth = OE::Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())),
                                    Eigen::Vector3d(0.05, -0.03, 1.6)) *
                           OE::Pose(Eigen::Vector3d(0.1, -0.15, 0.05), Eigen::Vector3d::Zero());
    // Declared before the manager, so the vocabulary and the marker are on disk before the manager
    // is built, and the folder is removed only after the manager is gone.
    NaturalFeatureFolders folders;
    TrackingManager manager;
    std::optional<Tracking::NFT::TrackerParams> lensMarkers;
    int frames = 0;
};

TEST_F(TrackingManagerNaturalFeatureTest, AMarkerModelWithTheNaturalFeatureBitIsTrackedIntoTheFrame) {
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    ASSERT_NE(manager.getNaturalFeatureTracker(), nullptr);
    useParameters(markerParameters(folders.marker()));

    std::shared_ptr<TrackingData> data;
    // The first of these frames registers the markers a second time and so loads them; only the
    // last frame's record is examined.
    for (int i = 0; i < 3; ++i)
        data = trackFrame();
    const NaturalFeatureTrackingData& features = data->naturalFeatureTrackingData;
    EXPECT_TRUE(features.isDataAvailable);
    EXPECT_TRUE(features.isDetectorReady);
    ASSERT_EQ(features.instances.size(), 1u);
    const NaturalFeatureTrackingDataInstance& instance = features.instances[0];
    EXPECT_EQ(instance.modelPath, folders.marker());
    EXPECT_EQ(instance.modelName, folders.marker());
    EXPECT_EQ(instance.index, 0);
    EXPECT_TRUE(instance.markerTracked);
    EXPECT_EQ(instance.modelHeight, 2.0f);
    // The GL model view (y up, z backward) with the translation in marker heights.
    const glm::vec4 t = instance.modelViewMatrix[3];
    // Each component is doubled by the model height of 2. The signs of y and z flip because the
    // camera's y points down and its z forward, the opposite of the GL view.
    EXPECT_NEAR(t.x, 2.0 * truth.Translation().x(), 0.1);
    EXPECT_NEAR(t.y, -2.0 * truth.Translation().y(), 0.1);
    EXPECT_NEAR(t.z, -2.0 * truth.Translation().z(), 0.2);

    // Each frame starts from cleared flags and instances.
    EXPECT_EQ(trackFrame()->naturalFeatureTrackingData.instances.size(), 1u);

    // A restart forgets the models; the next parameters create the model again and the
    // ones after load its chunks.
    manager.restartTracking({});
    // Without this, trackFrame would register the markers again right after the restart, and the
    // empty result would no longer show that the models were forgotten.
    lensMarkers.reset();
    EXPECT_TRUE(trackFrame()->naturalFeatureTrackingData.instances.empty());
    useParameters(markerParameters(folders.marker()));
    for (int i = 0; i < 3; ++i)
        data = trackFrame();
    EXPECT_EQ(data->naturalFeatureTrackingData.instances.size(), 1u);
}

TEST_F(TrackingManagerNaturalFeatureTest, AModelsChunksLoadFromItsSecondRegistration) {
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    // Goes to the manager directly and not through useParameters, so lensMarkers stays empty and
    // the three frames below run with a single registration.
    manager.setTrackingParameters(markerParameters(folders.marker()));  // created, no chunk list yet
    for (int i = 0; i < 3; ++i) {
        const auto data = trackFrame();
        EXPECT_TRUE(data->naturalFeatureTrackingData.instances.empty()) << i;
        EXPECT_TRUE(data->naturalFeatureTrackingData.isDetectorReady) << "nothing is loading";
    }
    // A model that has been created counts as registered, even though its chunks were not loaded.
    EXPECT_TRUE(manager.getNaturalFeatureTracker()->hasRegisteredAllModels());
    manager.setTrackingParameters(markerParameters(folders.marker()));
    std::shared_ptr<TrackingData> data;
    for (int i = 0; i < 3; ++i)
        data = trackFrame();
    ASSERT_EQ(data->naturalFeatureTrackingData.instances.size(), 1u);
    EXPECT_EQ(data->naturalFeatureTrackingData.instances[0].modelPath, folders.marker());
}

TEST_F(TrackingManagerNaturalFeatureTest, OneImagesMarkersAreTrackedOnRequestWithoutTheBit) {
    cv::Mat picture = renderMarker();
    ImageObjC frame(picture.data, picture.cols, picture.rows, picture.step, ColorSpace::Grayscale,
                    ImageBase::doNothingDeallocator);
    const TrackingParameters parameters = markerParameters(folders.marker());
    // The camera and time are put into the record first, since this call takes neither as an
    // argument, unlike the manager's track.
    const auto trackImage = [&] {
        auto data = std::make_shared<TrackingData>();
        data->cameraInfo = manager.getCameraInfo();
        data->timestamp = {1.0 + frames++ / 30.0, true};
        manager.trackNaturalFeature(frame, data.get(), parameters);
        return data;
    };
    ASSERT_EQ(manager.getNaturalFeatureTracker(), nullptr);
    // The call's result is not looked at: it only shows that asking for one image makes the
    // tracker, with no requirement bit set.
    trackImage();
    ASSERT_NE(manager.getNaturalFeatureTracker(), nullptr);  // made on demand

    // Created by the first registration, loaded by the second.
    manager.registerNaturalFeatureTrackerModels(parameters.naturalFeatureParameters);
    manager.registerNaturalFeatureTrackerModels(parameters.naturalFeatureParameters);
    std::shared_ptr<TrackingData> data;
    for (int i = 0; i < 3; ++i)
        data = trackImage();
    ASSERT_EQ(data->naturalFeatureTrackingData.instances.size(), 1u);
    EXPECT_EQ(data->naturalFeatureTrackingData.instances[0].modelPath, folders.marker());
    EXPECT_TRUE(data->naturalFeatureTrackingData.instances[0].markerTracked);
}

TEST_F(TrackingManagerNaturalFeatureTest, OtherColourSpacesAreRefusedAndANewCameraTypeKeepsTheMarkers) {
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    useParameters(markerParameters(folders.marker()));
    trackFrame();
    ASSERT_EQ(trackFrame()->naturalFeatureTrackingData.instances.size(), 1u);
    {
        // Opened after the Grayscale frames and closed before the camera change, so the count
        // covers just the one BGRA frame.
        Testing::LogCapture log;
        trackFrame(ColorSpace::BGRA);
        EXPECT_EQ(log.count(NaturalFeatureTrackerConstants::UNSUPPORTED_COLOR_SPACE), 1u);
    }
    // A new system for the other (mirrored) camera, with the lens's markers registered again
    // at once, so the next parameters load their chunks.
    const OE::Camera view = OE::NFT::testing::viewCamera();
    manager.setCameraInfo(CameraInfo(CameraType::Front, static_cast<float>(view.focalLength.x()),
                                     {view.width, view.height}, RectTransform{}));
    std::shared_ptr<TrackingData> data;
    // The pictures are mirrored to fit the front camera set above; each trackFrame also hands in
    // the markers again, which brings the loading registration.
    for (int i = 0; i < 3; ++i)
        data = trackFrame(ColorSpace::Grayscale, true);
    ASSERT_EQ(data->naturalFeatureTrackingData.instances.size(), 1u);
    EXPECT_EQ(data->naturalFeatureTrackingData.instances[0].modelPath, folders.marker());
}

TEST_F(TrackingManagerNaturalFeatureTest, TheCameraFlagOverrideDecidesWhetherThePictureIsMirrored) {
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    // A mirrored picture from the back camera: only the override makes the system take it as mirrored.
    TrackingParameters parameters = markerParameters(folders.marker());
    useParameters(parameters);
    // These frames register the markers repeatedly, so what keeps the instances empty is the
    // mirrored picture and not a missing load.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(trackFrame(ColorSpace::Grayscale, true)->naturalFeatureTrackingData.instances.empty());
    parameters.naturalFeatureParameters.cameraFlagOverride = true;
    // The fixture holds a copy of the parameters, so setting the override on the local one has no
    // effect until it is handed in again.
    useParameters(parameters);
    std::shared_ptr<TrackingData> data;
    for (int i = 0; i < 3; ++i)
        data = trackFrame(ColorSpace::Grayscale, true);
    ASSERT_EQ(data->naturalFeatureTrackingData.instances.size(), 1u);
    EXPECT_EQ(data->naturalFeatureTrackingData.instances[0].modelPath, folders.marker());
}

TEST_F(TrackingManagerNaturalFeatureTest, WithoutTheBitNoTrackerAndNoInstance) {
    // Handing in parameters does not make a tracker by itself; that takes the bit, a direct
    // registration of a non-empty table or a request for one image.
    manager.setTrackingParameters(markerParameters(folders.marker()));
    manager.registerNaturalFeatureTrackerModels({});  // an empty table makes nothing
    EXPECT_EQ(manager.getNaturalFeatureTracker(), nullptr);
    const auto data = trackFrame();
    EXPECT_FALSE(data->naturalFeatureTrackingData.isDataAvailable);
    EXPECT_TRUE(data->naturalFeatureTrackingData.instances.empty());

    // Registering models directly makes the tracker; dropping the bit destroys it.
    manager.registerNaturalFeatureTrackerModels(markerParameters(folders.marker()).naturalFeatureParameters);
    EXPECT_NE(manager.getNaturalFeatureTracker(), nullptr);
    // The argument is the mask of trackers still wanted: with the natural feature bit in it the
    // tracker stays, with only LIGHT it is destroyed.
    manager.removeUnusedOptionalTrackers(Bit::NATURAL_FEATURE);
    EXPECT_NE(manager.getNaturalFeatureTracker(), nullptr);
    manager.removeUnusedOptionalTrackers(Bit::LIGHT);
    EXPECT_EQ(manager.getNaturalFeatureTracker(), nullptr);
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    manager.setUseTrackers(0, {});
    EXPECT_EQ(manager.getNaturalFeatureTracker(), nullptr);
    manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
    // Clearing everything destroys this tracker even though its bit is still set.
    manager.clearAllResources();
    EXPECT_EQ(manager.getNaturalFeatureTracker(), nullptr);
}

// The tracker on its own, as the code tracker drives it: a planar model made from a
// picture, placed by another detector's pose, tracked without a model path; a tracked
// model the parameters do not list is skipped with a warning.
TEST(NaturalFeatureTracker, APlanarModelPlacedByAnExternalDetectionIsTrackedWithoutAModelPath) {
    // Made for its constructor, which sees to the vocabulary; the marker folder itself is not used
    // in this test.
    NaturalFeatureFolders folders;  // the vocabulary
    NaturalFeatureTracker::Parameters parameters;
    // Detection then finishes inside the call, so the result of a single trackNaturalFeatures can
    // be checked at once.
    parameters.asyncDetection = false;
    NaturalFeatureTracker tracker(parameters);
    const cv::Mat target = OE::NFT::testing::loadTarget(400);
    cv::Mat rgba;
    cv::cvtColor(target, rgba, cv::COLOR_GRAY2RGBA);
    ImageObjC picture(rgba.data, rgba.cols, rgba.rows, rgba.step, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    // Without a system the answer is an empty name and not an exception, so a caller has to check
    // the name before using it.
    EXPECT_EQ(tracker.registerPlanarModel(picture, true), "") << "no system before a camera";
    ImageObjC grey(target.data, target.cols, target.rows, target.step, ColorSpace::Grayscale,
                   ImageBase::doNothingDeallocator);
    // There is still no system at this point, yet the call throws: a Grayscale picture is rejected
    // before the missing system matters.
    EXPECT_THROW(tracker.registerPlanarModel(grey, true), std::invalid_argument);

    const OE::Camera view = OE::NFT::testing::viewCamera();
    const CameraInfo camera(CameraType::Back, static_cast<float>(view.focalLength.x()), {view.width, view.height},
                            RectTransform{});
    tracker.setCameraInfo(camera);
    ASSERT_TRUE(tracker.hasSystem());
    const std::string name = tracker.registerPlanarModel(picture, true);
    ASSERT_FALSE(name.empty());
    // Registration only makes the model known; tracking starts once a pose has been found or
    // given.
    EXPECT_FALSE(tracker.isTracking());

    const OE::Pose truth = OE::Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())),
                                    Eigen::Vector3d(0.05, -0.03, 1.6));
    const OE::NFT::PlanarModel plane(OE::NFT::testing::imageOf(target), 1.0);
    cv::Mat view0 = OE::NFT::testing::renderPlanar(target, plane, truth);
    ImageObjC frame(view0.data, view0.cols, view0.rows, view0.step, ColorSpace::Grayscale,
                    ImageBase::doNothingDeallocator);
    NaturalFeatureTrackerExternalDetectorData seen{name, {}};
    const Eigen::Matrix4d pose = truth.GetMatrix4();
    // Fills the pose row by row: the x translation, row 0 and column 3, lands at index 3. Copying
    // Eigen's storage as it is would transpose the matrix, since Eigen keeps columns together by
    // default.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            seen.pose[static_cast<std::size_t>(r * 4 + c)] = pose(r, c);

    // Every call gets a fresh record, so the instances returned come from that call alone. A null
    // external detection leaves the tracker to go on from what it already tracks.
    const auto track = [&](const TrackingParameters& table, const NaturalFeatureTrackerExternalDetectorData* external) {
        TrackingData data;
        data.cameraInfo = camera;
        tracker.trackNaturalFeatures(frame, data, table, nullptr, external);
        return data.naturalFeatureTrackingData;
    };
    {
        Testing::LogCapture log;
        // The table is empty, so nothing is reported, but the external pose is still taken up.
        // That is why the next call finds the model without being given a detection.
        const NaturalFeatureTrackingData unlisted = track(TrackingParameters(), &seen);
        EXPECT_TRUE(unlisted.instances.empty());
        EXPECT_EQ(log.count("is not among the lens's markers"), 1u);
    }
    TrackingParameters listed;
    // The entry is keyed by the name registerPlanarModel returned and needs no chunk files, as the
    // model was made from a picture in memory.
    listed.naturalFeatureParameters.models[name].modelHeight = 2.0f;
    NaturalFeatureTrackingData data = track(listed, nullptr);
    ASSERT_EQ(data.instances.size(), 1u);
    const NaturalFeatureTrackingDataInstance& instance = data.instances[0];
    EXPECT_EQ(instance.modelPath, "") << "not one of the registered markers";
    EXPECT_EQ(instance.modelName, name);
    EXPECT_EQ(instance.index, 0);
    const glm::vec4 t = instance.modelViewMatrix[3];
    // With the pose at (0.05, -0.03, 1.6) and a height of 2, the expected translation is (0.1,
    // 0.06, -3.2).
    EXPECT_NEAR(t.x, 2.0 * truth.Translation().x(), 0.02);
    EXPECT_NEAR(t.y, -2.0 * truth.Translation().y(), 0.02);
    EXPECT_NEAR(t.z, -2.0 * truth.Translation().z(), 0.05);
    EXPECT_TRUE(tracker.isTracking());

    // A second pass into the same record numbers the instance after the first.
    TrackingData again;
    again.cameraInfo = camera;
    // The instances go into the record given as the fourth argument, after those already there,
    // while the camera comes from the new record. So data grows from one instance to two.
    tracker.trackNaturalFeatures(frame, again, listed, &data);
    ASSERT_EQ(data.instances.size(), 2u);
    EXPECT_EQ(data.instances[1].index, 1);

    // A camera of another type makes the system again and brings its own extrinsics.
    CameraInfo front = camera;
    front.setType(CameraType::Front);
    // The detour through the front camera is needed: the tracker already had a back camera, and
    // setting another of the same type would not be a change of type.
    tracker.setCameraInfo(front);
    CameraInfo moved = camera;
    moved.setPose(glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f)));
    tracker.setCameraInfo(moved);
    // The model belonged to the former system, so the picture is registered again and the table
    // and the detection are built with the name returned now.
    const std::string remade = tracker.registerPlanarModel(picture, true);
    TrackingParameters remadeTable;
    remadeTable.naturalFeatureParameters.models[remade].modelHeight = 2.0f;
    // The same sixteen pose values serve again, because the picture and the marker's place in
    // front of the camera have not changed.
    const NaturalFeatureTrackerExternalDetectorData seenAgain{remade, seen.pose};
    TrackingData movedData;
    movedData.cameraInfo = moved;
    tracker.trackNaturalFeatures(frame, movedData, remadeTable, nullptr, &seenAgain);
    // The call before this one places the model by the external pose; this one tracks it from
    // there. Both add to the same record, so the last instance is the one to check.
    tracker.trackNaturalFeatures(frame, movedData, remadeTable);
    ASSERT_FALSE(movedData.naturalFeatureTrackingData.instances.empty());
    // The camera's own shift of 10 along x is added to the marker's offset: 10.0 + 2.0 * 0.05 =
    // 10.1. The shift is not scaled by the model height.
    EXPECT_NEAR(movedData.naturalFeatureTrackingData.instances.back().modelViewMatrix[3].x,
                10.0 + 2.0 * truth.Translation().x(), 0.02);
}

TEST(TrackingManagerNaturalFeatureImage, AreaByDeviceClassAndOnlyGreyOrRgby) {
    const TargetDeviceClass previous = DeviceProperties::getTargetDeviceClass();
    // The first pair spells out its type so that the list's element type can be deduced; the
    // braces after it are converted to the same type.
    for (const auto& [deviceClass, area] :
         {std::pair<TargetDeviceClass, std::uint32_t>{1, 518400}, {0, 230400}, {2, 921600}}) {
        // Set before the manager is built, so that everything the manager derives from the device
        // class sees the value under test.
        DeviceProperties::setTargetDeviceClass(deviceClass);
        TrackingManager manager;
        manager.setUseTrackers(Bit::NATURAL_FEATURE, {});
        manager.updateImageParameters();
        EXPECT_EQ(manager.getSupportedResolutionArea(), area) << deviceClass;
        EXPECT_EQ(*manager.getSupportedColorspaces(),
                  (Tracking::ColorSpaceSet{ColorSpace::Grayscale, ColorSpace::RGBY}));
        // The area is also written into the manager's own tracking parameters, not just returned
        // by the getter.
        EXPECT_EQ(manager.getTrackingParameters().getTargetResolutionArea(), area);
    }
    // The device class is shared by the whole process. The checks above are EXPECT ones, which do
    // not leave the function when they fail, so this line is still reached.
    DeviceProperties::setTargetDeviceClass(previous);
}

}  // namespace
}  // namespace BV
