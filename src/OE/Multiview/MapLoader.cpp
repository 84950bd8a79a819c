/*
 * Reads a stored map folder into a Map, from one binary file or from a set of text and per-view
 * files, and writes a Map back as text. Landmarks are loaded first and yield a table from stored
 * id to map index; keyframes follow, and their keypoint records are joined to landmarks through
 * that table. A map that cannot be used comes back as null, while corrupted records throw, so
 * callers have to handle both. The text export numbers its views without gaps because the text
 * import stops at the first missing view.
 */
#include "src/OE/Multiview/MapLoader.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "OE/Common/common.pb.h"
#include "OE/Multiview/map.pb.h"
#include "Src/Common/NumberText.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/MapLimits.h"
#include "src/OE/StoredModels/StoredModelReader.h"

namespace OE {

using namespace MapFileConstants;

namespace {

constexpr const char* SOURCE = "src/OE/Multiview/MapLoader";
constexpr int LANDMARK_LOADED = 3;
constexpr int LANDMARK_BUNDLED = 2;
constexpr int KEYFRAME_STORED = KeyframeKind::STORED;
constexpr int KEYFRAME_EXPORTED = 3;
// Radians per degree; dividing an angle in radians by it gives degrees.
constexpr double DEGREES = 0.017453292519943295;

// Two imports may run at once.
std::atomic<std::uint32_t> keyframeCounter{0};

// The line is the caller's (std::source_location is missing from the
// standard library that the clang builds use).
void logError(const char* function, const std::string& text, int line = __builtin_LINE()) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, function, line, text);
}

template <class... Args>
std::string format(const char* pattern, const Args&... args) {
    return formatToString(pattern, args...);
}

// Running past the end leaves the stream failed, so a file shorter than its heading shows up as a
// failed read afterwards.
void skipLines(std::istream& in, int count) {
    std::string line;
    for (int i = 0; i < count; ++i)
        std::getline(in, line);
}

// Null means that the file does not exist. A stream that could not be opened is still returned and
// fails on the first read.
std::unique_ptr<std::istream> openText(FileFactory& folder, const std::string& name) {
    auto file = folder.CreateFile(name);
    if (!file->Exists())
        return nullptr;
    return file->OpenStream();
}

bool exists(FileFactory& folder, const std::string& name) { return folder.CreateFile(name)->Exists(); }

// Levels outside the keyframes' pyramid would index outside it (and 2^level
// overflows); the descriptor completion of map models builds its ORB pyramid
// up to the largest level, so a negative one would leave it no level at all.
bool levelUsable(long long level, const char* function) {
    if (level >= 0 && level < KEYFRAME_LEVELS)
        return true;
    logError(function,
             format("ERROR. Key point level %lld is outside the %d pyramid levels.\n", level, KEYFRAME_LEVELS));
    return false;
}

// One form per ORB flavour; both read the records the same way.
template <class Flavour>
KeypointRecords ReadObservationKeypoints(const io_varora_multiview::Observations& observations, double factor) {
    KeypointRecords records;
    for (const io_varora_multiview::KeyPoint& p : observations.key_frame().key_points()) {
        // An unusable level drops this keypoint only; the rest of the keyframe is kept.
        if (!levelUsable(static_cast<long long>(p.layer()), "ReadObservationKeypoints"))
            continue;
        // 32 bytes hold one 256-bit ORB descriptor. If it cannot be copied, the keypoint stays
        // with an empty descriptor, so users of the records must expect that.
        cv::Mat descriptor(1, 32, CV_8U);
        if (!Localizer::ORBBase::copyDescriptor(p, descriptor, 0))
            descriptor = cv::Mat();
        records.push_back(
            {StoredLandmarkId(p.landmark_id()), makeKeypoint(Eigen::Vector2d(p.x(), p.y()), static_cast<int>(p.layer()),
                                                             descriptor, 0.0, p.orientation(), factor)});
    }
    return records;
}

// The picture must have exactly the camera's size, as the intrinsics hold for that size only. A
// false result leaves the frame untouched.
bool ReadKeyframeImage(const Camera& camera, File& file, FrameData& frame, double time) {
    const Image<unsigned char, 4> rgba(file);
    if (rgba.empty() || rgba.width != camera.width || rgba.height != camera.height)
        return false;
    Image<unsigned char, 1> y(rgba.width, rgba.height, rgba.width);
    // One two-byte colour pair covers 2 x 2 pixels: a 640 x 480 picture gives 320 x 240 pairs with
    // a stride of 640 bytes. Odd sizes round down.
    Image<unsigned char, 2> uv(rgba.width / 2, rgba.height / 2, 2 * (rgba.width / 2));
    RGBAtoYUV(rgba, y, uv);
    frame.SetImageData(camera, time, y.data, static_cast<unsigned long>(y.stride), false);
    frame.AddColourData(uv.data, static_cast<unsigned long>(uv.stride));
    return true;
}

// Joins keypoints to landmarks by stored id and links both directions. The ids table must hold
// indices into this same map.
void attachRecords(Map& map, Keyframe& keyframe, const KeypointRecords& records,
                   const std::unordered_map<std::int32_t, int>& ids) {
    for (const KeypointRecord& r : records) {
        const auto found = ids.find(r.landmarkId);
        // Records of landmarks that were not loaded are dropped without a message.
        if (found == ids.end())
            continue;
        Landmark& l = *map.landmarks[static_cast<std::size_t>(found->second)];
        // An exactly zero normal means none was stored. The first keyframe that observes the
        // landmark then supplies one: its viewing axis in map coordinates, reversed to point back
        // at the camera. An unrotated camera gives (0, 0, -1).
        if (l.normal == Eigen::Vector3d::Zero())
            l.normal = -keyframe.inversePose.rotationMatrix.col(2);
        l.enabled = true;
        l.status = LANDMARK_LOADED;
        // The landmark is handed the keyframe's address before the map owns the keyframe. That
        // address stays valid because the keyframe lives on the heap and only its unique_ptr is
        // moved later.
        l.AddObservation(&keyframe, r.keypoint);
        keyframe.AddMeasurement(Measurement(&l, r.keypoint));
    }
}

// Converts focal lengths in pixels to full viewing angles in degrees: width 640 with focal length
// 320 gives 2 * atan(640 / 640) = 90. With atan2 a zero focal length gives 180 degrees for a
// positive size instead of a division by zero.
Camera cameraFromIntrinsics(int width, int height, float fc1, float fc2, float kc1, float kc2) {
    const double fovX = 2.0 * std::atan2(static_cast<double>(width), 2.0 * fc1) / DEGREES;
    const double fovY = 2.0 * std::atan2(static_cast<double>(height), 2.0 * fc2) / DEGREES;
    return Camera(width, height, fovX, fovY, kc1, kc2);
}

// A zero quaternion has no direction to normalise and is passed through.
Eigen::Quaterniond normalised(const Eigen::Quaterniond& q) { return q.squaredNorm() > 0.0 ? q.normalized() : q; }

// The count includes the keyframe about to be added, and a count equal to the limit is still
// accepted.
bool tooManyKeyframes(std::size_t count, const char* function) {
    if (count <= MapLimits::MAX_KEYFRAMES)
        return false;
    logError(function, format("ERROR. Map has more than %zu keyframes.\n", MapLimits::MAX_KEYFRAMES));
    return true;
}

}  // namespace

// Pads with zeros on the left: view 7 with 3 digits and "_gps.txt" gives "view007_gps.txt". A
// longer number is kept whole, so 1234 gives "view1234_gps.txt".
std::string MakeViewName(int view, int digits, const std::string& suffix) {
    std::string number = std::to_string(view);
    if (static_cast<int>(number.size()) < digits)
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    return "view" + number + suffix;
}

Pose FromProto(const varora::Pose& pose) { return PoseFromStored(pose); }

// The presence of map.bin alone decides. If it exists but cannot be parsed, the import fails and
// does not fall back to the text files. The extension matters to the text form only, since the
// binary form stores picture names.
std::unique_ptr<Map> ImportMap(FileFactory& folder, bool loadImages, const std::string& imageExtension) {
    if (exists(folder, "map.bin"))
        return ImportMapFromProto(folder, loadImages);
    return ImportMapFromText(folder, loadImages, imageExtension);
}

std::unique_ptr<Map> ImportMapFromProto(FileFactory& folder, bool loadImages) {
    auto file = folder.CreateFile("map.bin");
    if (!file->Exists()) {
        logError(__func__, "ERROR. Map file was not found.");
        return nullptr;
    }
    // This stream only tests that the file opens; the content is read separately below.
    if (!*file->OpenStream()) {
        logError(__func__, "ERROR. Map file could not be opened.");
        return nullptr;
    }
    io_varora_multiview::Map message;
    std::string bytes;
    if (!ReadStoredModelBytes(*file, bytes) || !message.ParseFromString(bytes)) {
        logError(__func__, "ERROR. Failed to parse the content of the map file.");
        return nullptr;
    }
    // Each observations entry becomes one keyframe, so the limit can be checked before anything is
    // built.
    if (tooManyKeyframes(static_cast<std::size_t>(message.observations_size()), __func__))
        return nullptr;
    // The first keyframe's descriptor type stands for the whole map; a map without keyframes gets
    // the default.
    const DescriptorType type = message.observations_size() > 0
                                    ? message.observations(0).feature_descriptor_info().type()
                                    : FeatureDescriptorType::ORB_BLURRY;
    auto map = std::make_unique<Map>(type);
    std::unordered_map<std::int32_t, int> ids;
    ids.max_load_factor(1.0f);
    for (const io_varora_multiview::Landmark& l : message.landmarks().landmarks()) {
        const Eigen::Vector3d position(l.position().x(), l.position().y(), l.position().z());
        const Eigen::Vector3d normal(l.normal().x(), l.normal().y(), l.normal().z());
        auto landmark = std::make_unique<Landmark>(position, normal);
        landmark->enabled = true;
        landmark->status = LANDMARK_LOADED;
        const std::int32_t id = StoredLandmarkId(l.id());
        // Keypoints name landmarks by this id, so a repeated one would make them ambiguous. It
        // aborts the import with an exception, not with null.
        if (ids.count(id) != 0)
            throw std::runtime_error("Landmark ID is not unique");
        ids[id] = map->AddLandmark(std::move(landmark));
    }
    for (const io_varora_multiview::Observations& o : message.observations()) {
        const io_varora_multiview::KeyFrame& k = o.key_frame();
        // The counter is shared by all binary imports of the process, so times and names continue
        // from one map to the next and do not restart at 0.
        const std::uint32_t number = keyframeCounter.fetch_add(1);
        FrameData frame(KEYFRAME_LEVELS, ImagePyramid::Box2x2);
        frame.time = static_cast<double>(number);
        if (k.has_camera())
            frame.camera = CameraFromStored(k.camera());
        // The attitude is stored as a rotation vector: its direction is the axis and its length
        // the angle in radians. (0, 0, pi/2) gives theta = 1.571 and the quaternion z = w = 0.707.
        // A zero vector gives the identity, since cos(0) = 1.
        if (k.has_attitude()) {
            const Eigen::Vector3d v(k.attitude().x(), k.attitude().y(), k.attitude().z());
            const double theta = v.norm();
            const Eigen::Vector3d axis = v.squaredNorm() > 0.0 ? Eigen::Vector3d(v / theta) : v;
            Eigen::Quaterniond q;
            q.vec() = axis * std::sin(theta / 2);
            q.w() = std::cos(theta / 2);
            frame.attitude = normalised(q);
            frame.attitudeValid = true;
        }
        if (k.has_gps()) {
            frame.gps.latitude = k.gps().latitude();
            frame.gps.longitude = k.gps().longitude();
            frame.gps.altitude = k.gps().altitude();
            // Only the position is read from the message, so both accuracies get a fixed value.
            frame.gps.horizontalAccuracy = 30.0;
            frame.gps.verticalAccuracy = 30.0;
            frame.gps.valid = true;
        }
        if (loadImages && !k.filename().empty()) {
            auto picture = folder.CreateFile(k.filename());
            if (!ReadKeyframeImage(frame.camera, *picture, frame, static_cast<double>(number))) {
                // The number goes to the next keyframe read, unless another import took one meanwhile.
                std::uint32_t taken = number + 1;
                // For number 5 the counter reads 6 if no other import ran, and goes back to 5. If
                // another import has taken 6, the counter reads 7, the exchange fails and 5 stays
                // unused.
                keyframeCounter.compare_exchange_strong(taken, number);
                throw std::runtime_error("Failed to read keyframe file");
            }
        }
        auto keyframe = std::make_unique<Keyframe>(frame, FromProto(k.pose()), k.pyramid_scale_factor());
        keyframe->kind = KEYFRAME_STORED;
        keyframe->name = "keyframe" + std::to_string(number);
        KeypointRecords records;
        // Chosen for each keyframe by its own type, not the map's. An unknown type is logged and
        // leaves the records empty, so the keyframe is still added with its pose but without
        // measurements.
        const DescriptorType kind = o.feature_descriptor_info().type();
        if (kind == FeatureDescriptorType::ORB_BLURRY)
            records = ReadObservationKeypoints<Localizer::ORBBlurry>(o, k.pyramid_scale_factor());
        else if (kind == FeatureDescriptorType::ORB_SHARP)
            records = ReadObservationKeypoints<Localizer::ORBSharp>(o, k.pyramid_scale_factor());
        else
            logError(__func__, "ERROR. Unknown descriptor type.");
        // Has to run before the keyframe is moved into the map, which leaves the local pointer
        // null.
        attachRecords(*map, *keyframe, records, ids);
        map->AddKeyframe(std::move(keyframe));
    }
    map->gravityAligned = message.gravity_aligned();
    return map;
}

// Every failure is logged and gives an empty list, so a caller cannot tell a broken file from one
// without usable keypoints.
KeypointRecords ReadObservations(std::istream& stream) {
    if (!stream) {
        logError(__func__, "WARNING. Observations file could not be opened.");
        return {};
    }
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    io_varora_multiview::Observations observations;
    const std::string content = bytes.str();
    // The size is tested first, so content above the limit is never handed to the parser.
    if (content.size() > StoredModelConstants::MAX_STORED_MODEL_BYTES || !observations.ParseFromString(content)) {
        logError(__func__, "ERROR. Failed to parse the content of the observations file");
        return {};
    }
    if (observations.key_frame().key_points_size() == 0) {
        logError(__func__, "ERROR. Number of keypoints and descriptor size should be higher than zero.");
        return {};
    }
    // Only this type is accepted because the text import creates its map with it.
    if (observations.feature_descriptor_info().type() != FeatureDescriptorType::ORB_BLURRY) {
        logError(__func__, "ERROR. Unknown descriptor type.");
        return {};
    }
    // The factor is fixed at 1.0 here, whereas keypoints from map.bin get their keyframe's pyramid
    // scale factor.
    return ReadObservationKeypoints<Localizer::ORBBlurry>(observations, 1.0);
}

// A missing file gives an empty list, but a malformed line throws. Each line holds id, level, x,
// y, score and optionally an orientation.
KeypointRecords ReadMeasurementsFromTextFormat(FileFactory& folder, const std::string& name) {
    auto in = openText(folder, name);
    if (!in) {
        logError(__func__, format("File %s not found. \n", name));
        return {};
    }
    KeypointRecords records;
    std::string line;
    // The first line is a heading and is dropped whatever it contains.
    std::getline(*in, line);
    while (std::getline(*in, line)) {
        std::istringstream values(line);
        long long id = 0;
        long long level = 0;
        double x = 0, y = 0, score = 0, orientation = -1.0;
        // Id and level are read as 64-bit numbers so that a value such as 3000000000 is recognised
        // as too large and refused before the narrowing casts below. A blank line fails the reads
        // and also counts as corrupted.
        const auto fitsInt = [](long long v) {
            return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
        };
        if (!(values >> id >> level >> x >> y >> score) || !fitsInt(id) || !fitsInt(level))
            throw std::runtime_error("3d model (text format) is corrupted");
        // The orientation may be missing, which -1 marks. A failed read can overwrite the variable
        // with 0, hence the reset, and the error state must be cleared for the check of the line's
        // remainder to work.
        if (!(values >> orientation)) {
            orientation = -1.0;
            values.clear();
        }
        // Only white space may remain. "3 0 10.5 20 0.9 1.2" is accepted, while a further 7 at its
        // end throws.
        values >> std::ws;
        if (!values.eof())
            throw std::runtime_error("3d model (text format) has junk in it");
        if (!levelUsable(level, __func__))
            continue;
        records.push_back(
            {static_cast<std::int32_t>(id), makeKeypoint(Eigen::Vector2d(x, y), static_cast<int>(level), cv::Mat(),
                                                         score, orientation, MEASUREMENT_SCALE_FACTOR)});
    }
    return records;
}

// A null map means that landmarks.bin exists but cannot be read. Without any landmarks file the
// result is an empty map, which is not an error here.
std::pair<std::unique_ptr<Map>, std::unordered_map<std::int32_t, int>> CreateMapWithLandmarks(FileFactory& folder) {
    auto map = std::make_unique<Map>(FeatureDescriptorType::ORB_BLURRY);
    std::unordered_map<std::int32_t, int> ids;
    ids.max_load_factor(1.0f);
    // The binary file takes precedence; the text file is looked at only if it does not exist.
    auto binary = folder.CreateFile("landmarks.bin");
    if (binary->Exists()) {
        if (!*binary->OpenStream()) {
            logError(__func__, "WARNING. Landmarks file could not be opened.");
            return {nullptr, std::unordered_map<std::int32_t, int>()};
        }
        io_varora_multiview::Landmarks message;
        std::string bytes;
        if (!ReadStoredModelBytes(*binary, bytes) || !message.ParseFromString(bytes)) {
            logError(__func__, "ERROR. Failed to parse the content of the landmarks file.");
            return {nullptr, std::unordered_map<std::int32_t, int>()};
        }
        for (const io_varora_multiview::Landmark& l : message.landmarks()) {
            const Eigen::Vector3d position(l.position().x(), l.position().y(), l.position().z());
            const Eigen::Vector3d normal(l.normal().x(), l.normal().y(), l.normal().z());
            // A repeated id does not throw here: the table then points to the later landmark, and
            // the earlier one stays in the map without receiving observations. The text branch
            // below behaves the same way.
            ids[StoredLandmarkId(l.id())] = map->AddLandmark(std::make_unique<Landmark>(position, normal));
        }
        return {std::move(map), std::move(ids)};
    }
    auto in = openText(folder, "landmarks.txt");
    if (!in)
        return {std::move(map), std::move(ids)};
    std::string line;
    std::getline(*in, line);
    while (std::getline(*in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        // Seven words are an id, a position and a normal; further words on the line are ignored.
        for (std::string word; words >> word && w.size() < 7;)
            w.push_back(word);
        // Every word read is converted, so one that is no number throws even on a line that
        // then ends the file or loses its normal; a missing word counts as 0.
        const int id = w.empty() ? 0 : std::stoi(w[0]);
        double v[6] = {};
        for (std::size_t i = 1; i < w.size(); ++i)
            v[i - 1] = BV::NumberText::parseDouble(w[i]);
        // An id and a position are the minimum. A shorter line, including a blank one, ends the
        // list, and the lines after it are not read.
        if (w.size() < 4)
            break;
        const Eigen::Vector3d position(v[0], v[1], v[2]);
        // With 4 to 6 words the normal is incomplete and becomes zero, which attachRecords later
        // replaces with a viewing direction. "5 1 2 3" is landmark 5 at (1, 2, 3) without a
        // normal.
        const Eigen::Vector3d normal = w.size() >= 7 ? Eigen::Vector3d(v[3], v[4], v[5]) : Eigen::Vector3d::Zero();
        ids[id] = map->AddLandmark(std::make_unique<Landmark>(position, normal));
    }
    return {std::move(map), std::move(ids)};
}

// Reads the 4 x 4 matrix row by row after one heading line. A missing file and a missing number
// both throw, so a returned matrix is completely filled.
Eigen::Matrix4d ReadExtrinsicsFromText(FileFactory& folder, const std::string& name) {
    auto in = openText(folder, name);
    if (!in) {
        const std::string text = "File " + name + " was not found." + "\n";
        logError(__func__, text);
        throw std::runtime_error(text);
    }
    skipLines(*in, 1);
    Eigen::Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(*in >> m(r, c)))
                throw std::runtime_error("ERROR. Bad formatting of file " + name + "\n");
    return m;
}

// Sensors are optional: a missing file returns the default record. The attitude counts as valid
// only if all four numbers were read.
SensorsRecord ReadSensorsFromText(FileFactory& folder, const std::string& name) {
    SensorsRecord record;
    auto in = openText(folder, name);
    if (!in)
        return record;
    skipLines(*in, 1);
    double x = 0, y = 0, z = 0, w = 1;
    const bool ok = static_cast<bool>(*in >> x >> y >> z >> w);
    // The file lists x y z w, but Eigen's constructor takes w first.
    record.attitude = Eigen::Quaterniond(w, x, y, z);
    record.valid = ok;
    return record;
}

Camera ReadCameraFromText(FileFactory& folder, const std::string& name) {
    auto in = openText(folder, name);
    if (!in) {
        const std::string text = "ERROR.Unable to open camera intrinsics file: " + name + "\n";
        logError(__func__, text);
        throw std::runtime_error(text);
    }
    // The intrinsics file starts with three heading lines, as the export writes them.
    skipLines(*in, 3);
    int width = 0, height = 0;
    float fc1 = 0, fc2 = 0, kc1 = 0, kc2 = 0;
    if (!(*in >> width >> height >> fc1 >> fc2 >> kc1 >> kc2))
        logError(__func__, "ERROR. Bad formatting of camera intrinsics file: " + name + "\n");
    return cameraFromIntrinsics(width, height, fc1, fc2, kc1, kc2);
}

// GPS is optional. Without a file, or with fewer than three numbers, the result stays marked as
// not valid.
GPSFrame ReadGPSFromText(FileFactory& folder, const std::string& name) {
    GPSFrame gps;
    auto in = openText(folder, name);
    if (!in)
        return gps;
    skipLines(*in, 1);
    if (*in >> gps.latitude >> gps.longitude >> gps.altitude) {
        gps.valid = true;
        // The accuracies are read into locals so that a file without them leaves the record's own
        // defaults in place.
        double horizontal = 0, vertical = 0;
        if (*in >> horizontal >> vertical) {
            gps.horizontalAccuracy = horizontal;
            gps.verticalAccuracy = vertical;
        }
    }
    return gps;
}

// Reads one view without its keypoints or picture. Missing extrinsics or intrinsics throw inside
// and turn into a default pose with an empty frame; missing sensor or GPS files do not have that
// effect.
std::pair<Pose, FrameData> ReadKeyFrameInfo(FileFactory& folder, int view, int digits) {
    try {
        const Eigen::Matrix4d m = ReadExtrinsicsFromText(folder, MakeViewName(view, digits, "_extrinsic.txt"));
        const SensorsRecord sensors = ReadSensorsFromText(folder, MakeViewName(view, digits, "_sensors.txt"));
        const Camera camera = ReadCameraFromText(folder, MakeViewName(view, digits, "_intrinsic.txt"));
        const GPSFrame gps = ReadGPSFromText(folder, MakeViewName(view, digits, "_gps.txt"));
        std::pair<Pose, FrameData> result{Pose(m), FrameData(KEYFRAME_LEVELS, ImagePyramid::Box2x2)};
        FrameData& frame = result.second;
        frame.gps = gps;
        frame.camera = camera;
        frame.attitude = normalised(sensors.attitude);
        frame.attitudeValid = sensors.valid;
        return result;
    } catch (const std::exception&) {
        return {Pose(), FrameData(KEYFRAME_LEVELS, ImagePyramid::Box2x2)};
    }
}

std::unique_ptr<Map> ImportMapFromText(FileFactory& folder, bool loadImages, const std::string& extension) {
    std::string sharedName = "camera_intrinsic.txt";
    // One camera file may serve all views. Without it each view needs its own, and view 0's file
    // is used to check that there are any.
    bool perView = false;
    if (!exists(folder, sharedName)) {
        sharedName = MakeViewName(0, VIEW_DIGITS, "_intrinsic.txt");
        perView = true;
        if (!exists(folder, sharedName)) {
            logError(__func__, "Unable to open camera intrinsics file\n");
            return nullptr;
        }
    }
    Camera camera;
    {
        auto in = openText(folder, sharedName);
        skipLines(*in, 3);
        std::string w[6];
        // Missing words count as 0, but an integer field that does not start with a number makes
        // std::stoi throw. This holds for view 0's own file too, even though each view reads its
        // camera again later.
        for (std::string& word : w)
            *in >> word;
        const auto integer = [](const std::string& s) { return s.empty() ? 0 : std::stoi(s); };
        const auto real = [](const std::string& s) { return s.empty() ? 0.0f : BV::NumberText::parseFloat(s); };
        camera = cameraFromIntrinsics(integer(w[0]), integer(w[1]), real(w[2]), real(w[3]), real(w[4]), real(w[5]));
    }

    auto [map, ids] = CreateMapWithLandmarks(folder);
    // A landmarks file that exists but cannot be read leaves nothing to attach keyframes to.
    if (!map)
        return nullptr;

    // Applies only if keypoints_info.txt does not exist.
    double pyramidScale = DEFAULT_PYRAMID_SCALE;
    if (auto info = openText(folder, "keypoints_info.txt")) {
        skipLines(*info, 1);
        std::string word;
        *info >> word;
        pyramidScale = word.empty() ? 0.0 : BV::NumberText::parseDouble(word);
    }

    // The number of views is stored nowhere: reading ends at the first missing extrinsics file.
    // With views 0, 1 and 3 present, only 0 and 1 are loaded.
    for (int v = 0;; ++v) {
        auto extrinsics = openText(folder, MakeViewName(v, VIEW_DIGITS, "_extrinsic.txt"));
        if (!extrinsics)
            break;
        // The current view is not in the map yet, hence the + 1. With 2048 keyframes loaded, one
        // more view makes the whole import return null.
        if (tooManyKeyframes(map->keyframes.size() + 1, __func__))
            return nullptr;
        skipLines(*extrinsics, 1);
        Eigen::Matrix4d m;
        bool read = true;
        // Fills the matrix in row order: i = 6 goes to row 1, column 2.
        for (int i = 0; i < 16 && read; ++i)
            read = static_cast<bool>(*extrinsics >> m(i / 4, i % 4));
        // A malformed matrix ends the loop but keeps the views read so far, unlike
        // ReadExtrinsicsFromText, which throws.
        if (!read)
            break;
        const SensorsRecord sensors = ReadSensorsFromText(folder, MakeViewName(v, VIEW_DIGITS, "_sensors.txt"));

        Camera viewCamera = camera;
        if (perView) {
            const std::string name = MakeViewName(v, VIEW_DIGITS, "_intrinsic.txt");
            auto in = openText(folder, name);
            // A missing or malformed camera file also ends the loop and keeps the earlier views.
            if (!in) {
                logError(__func__, format("ERROR.Unable to open camera intrinsics file: %s\n.", name));
                break;
            }
            skipLines(*in, 3);
            int width = 0, height = 0;
            float fc1 = 0, fc2 = 0, kc1 = 0, kc2 = 0;
            if (!(*in >> width >> height >> fc1 >> fc2 >> kc1 >> kc2)) {
                logError(__func__, format("ERROR. Bad formatting of camera intrinsics file: %s\n.", name));
                break;
            }
            viewCamera = cameraFromIntrinsics(width, height, fc1, fc2, kc1, kc2);
        }

        FrameData frame(KEYFRAME_LEVELS, ImagePyramid::Box2x2);
        const GPSFrame gps = ReadGPSFromText(folder, MakeViewName(v, VIEW_DIGITS, "_gps.txt"));
        if (gps.valid)
            frame.gps = gps;

        const std::string pictureName = MakeViewName(v, VIEW_DIGITS, "." + extension);
        KeypointRecords records;
        // A binary observations file wins over the text measurements. The view's picture is then
        // not read, even if images were asked for.
        auto observations = folder.CreateFile(MakeViewName(v, VIEW_DIGITS, "_observations.bin"));
        if (observations->Exists()) {
            frame.time = v;
            frame.camera = viewCamera;
            records = ReadObservations(*observations->OpenStream());
        } else {
            if (loadImages) {
                auto picture = folder.CreateFile(pictureName);
                // If images were asked for, a view without its picture ends the import at the
                // views before it.
                if (!picture->Exists())
                    break;
                ReadKeyframeImage(viewCamera, *picture, frame, v);
                map->keyframeImagesLoaded = true;
            } else {
                frame.time = v;
                frame.camera = viewCamera;
            }
            records = ReadMeasurementsFromTextFormat(folder, MakeViewName(v, VIEW_DIGITS, "_measurements.txt"));
        }
        frame.attitude = normalised(sensors.attitude);
        frame.attitudeValid = sensors.valid;
        auto keyframe = std::make_unique<Keyframe>(frame, Pose(m), pyramidScale);
        keyframe->kind = KEYFRAME_STORED;
        // The picture's name identifies the keyframe even when no picture was loaded.
        keyframe->name = pictureName;
        attachRecords(*map, *keyframe, records, ids);
        map->AddKeyframe(std::move(keyframe));
    }
    // A structured binding is not moved implicitly on return, and a unique_ptr cannot be copied,
    // so the move is required.
    return std::move(map);
}

// The precision counts significant digits, and trailing zeros are not written: 2.0 becomes "2".
std::string FormatReal(double value) {
    std::ostringstream out;
    out << std::setprecision(TEXT_PRECISION) << value;
    return out.str();
}

// Right-aligns all numbers to the widest one in the whole block, so everything is formatted before
// anything is joined. For the rows {1, 10} and {-0.5, 2} the width is 4, and the 1 gets three
// spaces in front. The last row has no line break; callers add it.
std::string FormatBlock(const std::vector<std::vector<double>>& rows) {
    std::size_t width = 0;
    std::vector<std::vector<std::string>> texts;
    for (const auto& row : rows) {
        texts.emplace_back();
        for (const double v : row) {
            texts.back().push_back(FormatReal(v));
            width = std::max(width, texts.back().back().size());
        }
    }
    std::string out;
    for (std::size_t r = 0; r < texts.size(); ++r) {
        if (r > 0)
            out += "\n";
        for (std::size_t c = 0; c < texts[r].size(); ++c) {
            if (c > 0)
                out += " ";
            out += std::string(width - texts[r][c].size(), ' ') + texts[r][c];
        }
    }
    return out;
}

// The folder must already exist. A file that cannot be opened is skipped without a message, and
// the others are still written.
void ExportToTextFormat(const Map& map, const std::string& folder) {
    const auto path = [&folder](const std::string& name) { return folder + "/" + name; };
    const auto viewPath = [&folder](int n, const char* suffix) {
        char name[64];
        // At least three digits: 7 gives "view007" and 1000 gives "view1000".
        std::snprintf(name, sizeof name, "view%03d%s", n, suffix);
        return folder + "/" + name;
    };
    if (std::ofstream info(path("info.txt")); info)
        info << "version = 2\n";

    // Exported ids are consecutive and differ from the map's indices: of three landmarks with the
    // middle one disabled, the others get 0 and 1. Measurements must use this table to match
    // landmarks.txt.
    std::unordered_map<const Landmark*, int> exportIds;
    if (std::ofstream out(path("landmarks.txt")); out) {
        out << "# id x y z nx ny nz\n";
        for (const auto& l : map.landmarks) {
            if (l->status != LANDMARK_BUNDLED && l->status != LANDMARK_LOADED)
                continue;
            // The size has to be taken before the insertion below, which would raise it by one.
            const int id = static_cast<int>(exportIds.size());
            exportIds[l.get()] = id;
            out << id;
            for (int i = 0; i < 3; ++i)
                out << " " << FormatReal(l->position[i]);
            for (int i = 0; i < 3; ++i)
                out << " " << FormatReal(l->normal[i]);
            out << "\n";
        }
    } else {
        // Assigns the same numbers as the branch above, so the measurement files do not depend on
        // whether landmarks.txt could be written. The right side is evaluated before the insertion
        // on the left.
        for (const auto& l : map.landmarks)
            if (l->status == LANDMARK_BUNDLED || l->status == LANDMARK_LOADED)
                exportIds[l.get()] = static_cast<int>(exportIds.size());
    }
    // Also keeps the access to the first keyframe below valid.
    if (map.keyframes.empty())
        return;
    // The format has one factor for all views, so the first keyframe's is written.
    if (std::ofstream out(path("keypoints_info.txt")); out)
        out << "# Pyramid scaling used in the keypoint extraction process\n"
            << FormatReal(map.keyframes.front()->pyramidScaleFactor) << "\n";

    // Counts exported keyframes, not positions in the map. Keyframes of other kinds are skipped
    // without a gap in the names, which would end a later import early.
    int n = 0;
    for (const auto& k : map.keyframes) {
        if (k->kind != KEYFRAME_EXPORTED && k->kind != KEYFRAME_STORED)
            continue;
        const Camera& c = k->frame.camera;
        // Exactly three heading lines, because the readers skip that many before the numbers.
        if (std::ofstream out(viewPath(n, "_intrinsic.txt")); out)
            out << "# reduced camera model: http://www.vision.caltech.edu/bouguetj/calib_doc/\n"
                << "# camera coordinate system has x right, y down, z forward\n"
                << "# width height fc(1) fc(2) kc(1) kc(2)\n"
                << c.width << " " << c.height << " " << FormatReal(c.focalLength.x()) << " "
                << FormatReal(c.focalLength.y()) << " " << FormatReal(c.distortion.x()) << " "
                << FormatReal(c.distortion.y()) << "\n";
        if (std::ofstream out(viewPath(n, "_extrinsic.txt")); out) {
            // Written row by row after one heading line, the order in which the import fills its
            // matrix.
            const Eigen::Matrix4d m = k->pose.GetMatrix4();
            std::vector<std::vector<double>> rows(4, std::vector<double>(4));
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] = m(r, col);
            out << "# modelview matrix\n" << FormatBlock(rows) << "\n";
        }
        if (std::ofstream out(viewPath(n, "_sensors.txt")); out) {
            const Eigen::Quaterniond& q = k->frame.attitude;
            // The order x y z w must match ReadSensorsFromText.
            out << "# line 1: attitude\n" << FormatBlock({{q.x(), q.y(), q.z(), q.w()}}) << "\n";
        }
        if (std::ofstream out(viewPath(n, "_measurements.txt")); out) {
            out << "# id level x y score orientation\n";
            for (const Measurement& m : k->measurements) {
                // Looked up by address only, so a measurement whose landmark was not exported is
                // left out without being followed. Outliers are left out as well.
                const auto id = exportIds.find(m.landmark);
                if (!m.inlier || id == exportIds.end())
                    continue;
                out << id->second << " " << m.keypoint.level << " "
                    << FormatBlock({{m.keypoint.position.x(), m.keypoint.position.y()}}) << " "
                    << FormatReal(m.keypoint.score);
                // A negative orientation means unknown. It is omitted, and the reader turns the
                // missing field back into -1.
                if (m.keypoint.orientation >= 0)
                    out << " " << FormatReal(m.keypoint.orientation);
                out << "\n";
            }
        }
        // Keyframes loaded without images have no level 0 picture and get no JPG; importing such a
        // folder with images stops at that view.
        if (k->frame.pyramid && k->frame.pyramid->numLevels > 0 && !k->frame.pyramid->GetLevelImage(0).empty()) {
            const Image<unsigned char, 1>& grey = k->frame.pyramid->GetLevelImage(0);
            Image<unsigned char, 4> rgba(grey.width, grey.height);
            // Without colour data the grey level alone makes up the picture.
            if (k->frame.colourData)
                YUVtoRGBA(grey, *k->frame.colourData, rgba);
            else
                Mono8ToRGBA8(grey, rgba);
            rgba.WriteJPG(viewPath(n, ".jpg"), 0.7f);
        }
        ++n;
    }
}

}  // namespace OE
