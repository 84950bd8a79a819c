/*
 * Stores tracker results in a serialization context and restores them, for scene labels, detected
 * and tracked objects, 3D skeletons, optical flow and segmentation masks. Each record's write and
 * read are a pair that must agree on key names and on the nesting of groups, and each `begin`
 * needs its `end` before the surrounding group goes on. Nested records are handled by their owner,
 * which opens the group or list element and then calls the inner write or read. Records differ in
 * how they treat missing data: some keep what they held, some are emptied first, and some leave
 * the failure to the context.
 */
#include "Src/Tracking/TrackerRecords.h"

#include "Src/Diorel/Core/Serialization/ImageSerialization.h"
#include "Src/Tracking/Serialization/MatrixBlocks.h"
#include "Src/Tracking/internal/RecordSerialization.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Image/BVImageBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace BV {

using namespace Tracking::Serialization;

namespace Tracking::Serialization {

void writeMat(ISerializationContext* context, const Key& key, const cv::Mat& mat) {
    MatrixBlocks::writeMat(context, key, mat);
}

// Keeps the matrix as it was when the key is absent, unlike the optical flow record below, which
// calls MatrixBlocks::readMat directly without asking first.
void readMat(IDeserializationContext* context, const Key& key, cv::Mat& mat) {
    if (context->hasValue(key))
        mat = MatrixBlocks::readMat(context, key);
}

}  // namespace Tracking::Serialization

namespace Tracking::SceneRecognition {
void TrackerData::write(ISerializationContext* context) {
    context->begin("SceneRecognition");
    writeList(context, "predictions", predictions, [&](const OE::SceneRecognition::Label& prediction) {
        context->writeString("predictionLabel", prediction.name);
        context->writeFloat("predictionScore", prediction.score);
    });
    context->end();
}

// Without the group the record stays untouched.
void TrackerData::read(IDeserializationContext* context) {
    if (!context->hasValue("SceneRecognition"))
        return;
    context->begin("SceneRecognition");
    // Appended to the labels the record already holds.
    readList(context, "predictions", [&](std::int32_t, std::int32_t) {
        OE::SceneRecognition::Label prediction;
        prediction.name = context->readString("predictionLabel");
        // The score is read with a fallback of 0, the label without one.
        prediction.score = context->readFloat("predictionScore", 0.0f);
        predictions.push_back(std::move(prediction));
    });
    context->end();
}
}  // namespace Tracking::SceneRecognition

namespace Tracking::ObjectDetectorTracker {
namespace Serialization {
// Used on writing; the map below is its inverse and is used on reading. A new object type needs an
// entry in both and a case in ObjectFactory::createObject. The views point at string literals, so
// they stay valid for the whole run.
const std::map<std::int32_t, std::string_view>& objectTypeEnumToStringMap() {
    static const std::map<std::int32_t, std::string_view> NAMES{{0, "OBJECT"}, {1, "HAND"}};
    return NAMES;
}

const std::map<std::string_view, std::int32_t>& objectTypeStringToEnumMap() {
    static const std::map<std::string_view, std::int32_t> VALUES{{"OBJECT", 0}, {"HAND", 1}};
    return VALUES;
}
}  // namespace Serialization

// Built on the first call, which the language makes thread-safe, and shared as const from then on.
const ObjectFactory& ObjectFactory::getInstance() {
    static const ObjectFactory INSTANCE;
    return INSTANCE;
}

// The result is typed as the base Object, but for HAND it points to a HandObject, so a later
// virtual read also fills the hand's fields.
std::shared_ptr<TrackerData::Object> ObjectFactory::createObject(ObjectType type) const {
    switch (type) {
        case ObjectType::OBJECT: return std::make_shared<TrackerData::Object>();
        case ObjectType::HAND: return std::make_shared<TrackerData::HandObject>();
    }
    // Reached by a value without a case, for instance 2 cast to ObjectType.
    throw Exception("ObjectDetectorTracker::ObjectFactory doesn't supported this object type");
}

// The object's type is not written here. The owning list stores it beside the object, because a
// reader must know the type before it can create the object.
void TrackerData::Object::write(ISerializationContext* context) {
    context->writeString("label", label);
    context->writeVec2f("center", center);
    context->writeVec2f("size", size);
    context->writeInt32("id", id);
}

void TrackerData::Object::read(IDeserializationContext* context) {
    label = context->readString("label");
    center = context->readVec2f("center");
    size = context->readVec2f("size");
    id = context->readInt32("id");
}

// The hand's values follow the common ones in the same group, so a hand is stored as a plain
// object with extra entries.
void TrackerData::HandObject::write(ISerializationContext* context) {
    Object::write(context);
    context->writeVec2f("palmPoint", palmPoint);
    context->writeVec2f("wristPoint", wristPoint);
    context->writeVec3f("palmDirection", palmDirection);
    context->writeVec3f("normDirection", normDirection);
    context->writeFloat("handSize", handSize);
    context->writeBool("isOpen", isOpen);
    context->writeBool("isClose", isClose);
    context->writeBool("isPoint", isPoint);
}

void TrackerData::HandObject::read(IDeserializationContext* context) {
    Object::read(context);
    palmPoint = context->readVec2f("palmPoint");
    wristPoint = context->readVec2f("wristPoint");
    palmDirection = context->readVec3f("palmDirection");
    normDirection = context->readVec3f("normDirection");
    handSize = context->readFloat("handSize");
    isOpen = context->readBool("isOpen");
    isClose = context->readBool("isClose");
    isPoint = context->readBool("isPoint");
}

void TrackerData::write(ISerializationContext* context) {
    context->writeBool("isDataAvailable", isDataAvailable);
    writeList(context, "objects", objects, [&](const std::shared_ptr<Object>& object) {
        // A null pointer is written as a default Object, which keeps the number and position of
        // the elements; after reading, that slot holds an object and not null.
        Object empty;
        Object& written = object ? *object : empty;
        // Stored through the name table, where 1 stands for HAND. It sits next to the "object"
        // group, not inside it.
        context->writeEnum("objectType", static_cast<std::int32_t>(written.getType()),
                           Serialization::objectTypeEnumToStringMap());
        context->begin("object");
        written.write(context);
        context->end();
    });
}

// A stream without the "objects" list fails in the context's `begin`.
void TrackerData::read(IDeserializationContext* context) {
    isDataAvailable = context->readBool("isDataAvailable", false);
    context->begin("objects");
    const std::int32_t count = context->getCount();
    // A negative count becomes 0, since casting -1 to size_t would ask for an enormous list.
    // Surviving slots keep their old pointers until the loop reaches them.
    objects.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        // The fallback 0 is OBJECT, so an element without a type is read as a plain object. The
        // name "HAND" gives 1 and therefore a HandObject.
        const auto type =
            static_cast<ObjectType>(context->readEnum("objectType", 0, Serialization::objectTypeStringToEnumMap()));
        auto& object = objects[static_cast<std::size_t>(i)];
        // The slot gets a new object instead of having the old one refilled, so code still holding
        // the earlier pointer sees no change.
        object = ObjectFactory::getInstance().createObject(type);
        context->readSerializable("object", object.get());
        context->end();
    }
    context->end();
}
}  // namespace Tracking::ObjectDetectorTracker

namespace Tracking::ObjectTracking {
namespace {
// Writes a map as a list: the named group is the list, and each unnamed group inside it is one
// entry. An empty table still leaves an empty list behind.
template <class Map, class Write>
void writeTable(ISerializationContext* context, const Key& key, const Map& table, Write&& writeEntry) {
    context->begin(key);
    for (const auto& entry : table) {
        context->begin();
        writeEntry(entry);
        context->end();
    }
    context->end();
}

// Refills `table` from the list `key` when the list is present, else leaves it empty.
template <class Map, class Read>
void readTable(IDeserializationContext* context, const Key& key, Map& table, Read&& readEntry) {
    table.clear();
    if (!context->hasValue(key))
        return;
    // The positions are ignored, because each entry carries its own label. `readEntry` takes no
    // arguments; it reads from the context it captured and inserts into the table itself.
    readList(context, key, [&](std::int32_t, std::int32_t) { readEntry(); });
}
}  // namespace

void TrackerData::Event::write(ISerializationContext* context) {
    context->writeFloat("confidence", confidence);
    context->writeBool("isActive", isActive);
    context->writeBool("justStarted", justStarted);
    context->writeBool("justFinished", justFinished);
}

void TrackerData::Event::read(IDeserializationContext* context) {
    confidence = context->readFloat("confidence");
    isActive = context->readBool("isActive");
    justStarted = context->readBool("justStarted");
    justFinished = context->readBool("justFinished");
}

// Only the position is stored. The image is not, so reading leaves whatever image the record
// already had.
void TrackerData::SegmentationTexture::write(ISerializationContext* context) {
    context->writeSerializable("position", &position);
}

void TrackerData::SegmentationTexture::read(IDeserializationContext* context) {
    if (context->hasValue("position"))
        context->readSerializable("position", &position);
}

// `segmentation` is missing from this list on purpose of the language rules alone: a member not
// named is default-initialised, so a copied object starts without the source's segmentation. A new
// member must be added here by hand, or copies will lack it.
TrackerData::Object::Object(const Object& other)
    : ISerializable(other),
      id(other.id),
      label(other.label),
      center(other.center),
      size(other.size),
      events(other.events),
      landmarks(other.landmarks),
      rootRelative3dLandmarks(other.rootRelative3dLandmarks),
      directions(other.directions) {}

TrackerData::Object& TrackerData::Object::operator=(const Object& other) {
    // Without this test, assigning an object to itself would go through a copy and so lose its
    // segmentation.
    if (this == &other)
        return *this;
    // The copy is made first, so a failed allocation while copying leaves the target unchanged.
    // The next statement relies on the class having a move assignment: if it resolved to this
    // operator instead, it would call itself without end.
    Object copy(other);
    *this = std::move(copy);
    return *this;
}

void TrackerData::Object::write(ISerializationContext* context) {
    context->writeString("label", label);
    context->writeInt32("id", id);
    context->writeVec2f("size", size);
    context->writeVec2f("center", center);
    writeTable(context, "directions", directions, [&](const auto& entry) {
        context->writeString("directionLabel", entry.first);
        context->writeVec3f("direction", entry.second);
    });
    writeTable(context, "landmarks", landmarks, [&](const auto& entry) {
        context->writeString("landmarkLabel", entry.first);
        context->writeVec2f("landmarkCoord", entry.second);
    });
    // Table entries arrive as const while Event::write is not a const method, so a copy of the
    // event is written.
    writeTable(context, "events", events, [&](auto& entry) {
        context->writeString("eventLabel", entry.first);
        context->begin("event");
        Event event = entry.second;
        event.write(context);
        context->end();
    });
    // The entry exists only for an object with an image, although the image itself is not stored;
    // read accepts an object without it.
    if (segmentation.image)
        context->writeSerializable("segmentation", &segmentation);
}

void TrackerData::Object::read(IDeserializationContext* context) {
    label = context->readString("label");
    id = context->readInt32("id");
    size = context->readVec2f("size");
    center = context->readVec2f("center");
    // The three tables are emptied even when their lists are absent, so nothing from an earlier
    // frame survives. For a repeated direction or landmark label the last value wins. The right
    // side of the assignment is evaluated first, so the value is fetched before its label.
    readTable(context, "directions", directions,
              [&] { directions[context->readString("directionLabel")] = context->readVec3f("direction"); });
    readTable(context, "landmarks", landmarks,
              [&] { landmarks[context->readString("landmarkLabel")] = context->readVec2f("landmarkCoord"); });
    readTable(context, "events", events,
              [&] { context->readSerializable("event", &events[context->readString("eventLabel")]); });
    context->readSerializableOrSkip("segmentation", &segmentation);
}

// Indexing creates an empty list for parameters not seen before, so asking is enough to enter them
// in `trackers`, and write then stores them too.
TrackerData::Objects& TrackerData::getObjects(const ObjectTrackingParameters::TrackerParams& params) {
    return trackers[params];
}

// The first call is made only for its side effect: the parameters are entered in `trackers` even
// if no object matches. findFilteredObject is the variant that leaves the table alone.
std::shared_ptr<TrackerData::Object> TrackerData::getFilteredObject(
    const ObjectTrackingParameters::TrackerParams& params, const std::string& label, int n) {
    getObjects(params);
    return findFilteredObject(params, label, n);
}

// Finds the object with index n, counted from 0, among those with the given label. A negative n,
// unknown parameters or too few matches give null.
std::shared_ptr<TrackerData::Object> TrackerData::findFilteredObject(
    const ObjectTrackingParameters::TrackerParams& params, const std::string& label, int n) const {
    const auto found = trackers.find(params);
    if (n < 0 || found == trackers.end())
        return nullptr;
    int seen = 0;
    // The order of the tests matters: `seen` grows only for a non-null object with the right
    // label. With labels "a", "b", "a" and n = 1, the first "a" compares 0 with 1 and raises
    // `seen` to 1, "b" is passed over, and the second "a" is returned.
    for (const auto& object : found->second)
        if (object && object->label == label && seen++ == n)
            return object;
    return nullptr;
}

void TrackerData::write(ISerializationContext* context) {
    context->begin("ObjectTracking");
    context->writeBool("isDataAvailable", isDataAvailable);
    context->begin("trackers");
    for (auto& [params, objects] : trackers) {
        context->begin();
        // The key of the table is const; writing does not change it.
        ObjectTrackingParameters::TrackerParams stored = params;
        context->writeSerializable("trackerParams", &stored);
        writeList(context, "objects", objects, [&](const std::shared_ptr<Object>& object) {
            // Stands in for a null pointer, so the element still has an "object" entry, which the
            // reader requests for each element.
            Object empty;
            context->writeSerializable("object", object ? object.get() : &empty);
        });
        context->end();
    }
    context->end();
    context->end();
}

void TrackerData::read(IDeserializationContext* context) {
    if (!context->hasValue("ObjectTracking"))
        return;
    context->begin("ObjectTracking");
    // Both must be there: a group without them fails in the context.
    isDataAvailable = context->readBool("isDataAvailable");
    // `trackers` is not cleared first: lists whose parameters are not in the stream stay, and
    // those that are get replaced. If parameters repeat, the last list wins.
    readList(context, "trackers", [&](std::int32_t, std::int32_t) {
        ObjectTrackingParameters::TrackerParams params;
        context->readSerializable("trackerParams", &params);
        Objects objects;
        readList(context, "objects", [&](std::int32_t, std::int32_t count) {
            // `count` is the length of the whole list, so space is reserved once, at the first
            // element, while the vector is still empty.
            if (objects.empty())
                objects.reserve(static_cast<std::size_t>(std::max(count, 0)));
            auto object = std::make_shared<Object>();
            context->readSerializable("object", object.get());
            objects.push_back(std::move(object));
        });
        trackers[params] = std::move(objects);
    });
    context->end();
}
}  // namespace Tracking::ObjectTracking

namespace Tracking::Skeleton3D {
void Skeleton3DJoint::write(ISerializationContext* context) {
    context->writeString("JointName", name);
    // The signed index travels as unsigned. An index of -1 is stored as 4294967295, and the cast
    // in read turns it back into -1.
    context->writeUInt32("JointParentIndex", static_cast<std::uint32_t>(parentIndex));
    context->writeMatrix4("LocalTransform", localTransform);
    context->writeMatrix4("ModelTransform", modelTransform);
    context->writeBool("IsTracked", isTracked);
}

void Skeleton3DJoint::read(IDeserializationContext* context) {
    name = context->readString("JointName");
    parentIndex = static_cast<std::int32_t>(context->readUInt32("JointParentIndex"));
    localTransform = context->readMatrix4("LocalTransform");
    modelTransform = context->readMatrix4("ModelTransform");
    isTracked = context->readBool("IsTracked");
}

void Skeleton3DData::write(ISerializationContext* context) {
    context->writeFloat("EstimatedScale", estimatedScale);
    // Flattens the definitions into name and index pairs in the container's own order. That order
    // need not survive, because reading rebuilds the table by name.
    std::vector<std::pair<std::string, std::uint32_t>> definitions(jointDefinitions.begin(), jointDefinitions.end());
    writeList(context, "JointDefinitions", definitions, [&](const std::pair<std::string, std::uint32_t>& entry) {
        context->writeString("DefinitionName", entry.first);
        context->writeUInt32("DefinitionIndex", entry.second);
    });
    // Joints keep their order, and parent indices are stored as they are, without renumbering.
    writeList(context, "Joints", joints, [&](const Skeleton3DJoint& joint) {
        context->begin("Joint");
        // The cast is needed because write is not a const method; Skeleton3DJoint::write changes
        // no member.
        const_cast<Skeleton3DJoint&>(joint).write(context);
        context->end();
    });
}

void Skeleton3DData::read(IDeserializationContext* context) {
    estimatedScale = context->readFloat("EstimatedScale");
    jointDefinitions.clear();
    // The definitions may be missing, which leaves the table empty. "Joints" is read without such
    // a test.
    if (context->hasValue("JointDefinitions"))
        readList(context, "JointDefinitions", [&](std::int32_t, std::int32_t) {
            jointDefinitions[context->readString("DefinitionName", std::string())] =
                context->readUInt32("DefinitionIndex", 0);
        });
    joints.clear();
    // Each joint is appended first and filled in place. Its address is used only during that call,
    // so later growth of the list cannot leave it dangling.
    readList(context, "Joints",
             [&](std::int32_t, std::int32_t) { context->readSerializable("Joint", &joints.emplace_back()); });
}

void TrackerData::write(ISerializationContext* context) {
    writeList(context, "Skeletons", skeletons, [&](const Skeleton3DData& skeleton) {
        context->begin("Skeleton");
        const_cast<Skeleton3DData&>(skeleton).write(context);
        context->end();
    });
    context->begin("NeutralSkeleton");
    neutralSkeleton.write(context);
    context->end();
}

void TrackerData::read(IDeserializationContext* context) {
    skeletons.clear();
    readList(context, "Skeletons",
             [&](std::int32_t, std::int32_t) { context->readSerializable("Skeleton", &skeletons.emplace_back()); });
    // Without this group the record keeps its previous neutral skeleton, whereas the skeleton list
    // above has already been emptied.
    if (context->hasValue("NeutralSkeleton")) {
        context->begin("NeutralSkeleton");
        neutralSkeleton.read(context);
        context->end();
    }
}
}  // namespace Tracking::Skeleton3D

namespace Tracking::OpticalFlowTracker {
namespace {
// The flow's pixel region as the vision core's rectangle block (x, y, w, h as int32).
struct RegionRect {
    // The order of the members matters: write fills them by position from the region's x, y, z and
    // w.
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};
// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3, where
// a plain cast would cut 2.9 down to 2.
std::int32_t pixels(float value) { return static_cast<std::int32_t>(std::lround(value)); }
constexpr MatrixBlocks::Keys::Key ROI("roi");

// "roi" as a rectangle block; anything else under it, or no "roi", is the reader's error.
glm::vec4 readRegion(IDeserializationContext* context) {
    const auto rect = MatrixBlocks::readRect<RegionRect>(context, ROI);
    return glm::vec4(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                     static_cast<float>(rect.height));
}
}  // namespace

void TrackerData::write(ISerializationContext* context) {
    MatrixBlocks::writeMat(context, "flowX", flowX);
    MatrixBlocks::writeMat(context, "flowY", flowY);
    // Fractions are lost here: a region of (10.4, 20.6, 90, 160) is stored as 10, 21, 90, 160 and
    // comes back with those whole values.
    MatrixBlocks::writeRect(context, ROI, RegionRect{pixels(roi.x), pixels(roi.y), pixels(roi.z), pixels(roi.w)});
}

// Every value must be there; the record changes only once all of them have been read.
void TrackerData::read(IDeserializationContext* context) {
    cv::Mat x = MatrixBlocks::readMat(context, "flowX");
    cv::Mat y = MatrixBlocks::readMat(context, "flowY");
    const glm::vec4 region = readRegion(context);
    // Assigning a cv::Mat shares its pixel buffer, so these lines copy no pixels.
    flowX = x;
    flowY = y;
    roi = region;
}
}  // namespace Tracking::OpticalFlowTracker

namespace Tracking::Segmentation {
namespace {
// The map is taken as non-const because MaskData::write is not a const method. The label lies
// beside the "MaskData" group, in the same list element.
void writeMaskMap(ISerializationContext* context, TrackerData::MaskMap& masks) {
    writeList(context, "maskMap", masks, [&](auto& entry) {
        context->writeString("maskKey", entry.first);
        entry.second.write(context);
    });
}

// Leaves `masks` alone without a "maskMap" group; the first of repeated labels wins.
void readMaskMap(IDeserializationContext* context, TrackerData::MaskMap& masks) {
    if (!context->hasValue("maskMap"))
        return;
    readList(context, "maskMap", [&](std::int32_t, std::int32_t) {
        // A fresh mask for each element, so an element without a "MaskData" group still enters its
        // label, with no image and a percentage of 0.
        TrackerData::MaskData mask;
        mask.read(context);
        masks.try_emplace(context->readString("maskKey"), std::move(mask));
    });
}
}  // namespace

void TrackerData::clearNonPlatformData() {
    segmentedMasks.clear();
    systemAvailability.clear();
}

void TrackerData::MaskData::write(ISerializationContext* context) {
    context->begin("MaskData");
    // A mask read from a block without its picture is written as an empty picture.
    if (image)
        Diorel::Serialization::writeImage(*image, context);
    else
        Diorel::Serialization::writeImage(ImageBase(), context);
    context->writeFloat("maskPercentage", maskPercentage);
    context->end();
}

void TrackerData::MaskData::read(IDeserializationContext* context) {
    if (!context->hasValue("MaskData"))
        return;
    context->begin("MaskData");
    // A new image replaces the pointer, so others sharing the old image keep it unchanged.
    image = std::make_shared<ImageObjC>();
    Diorel::Serialization::readImage(*image, context);
    maskPercentage = context->readFloat("maskPercentage", 0.0f);
    context->end();
}

void TrackerData::write(ISerializationContext* context) {
    writeList(context, "Segmentation", segmentedMasks, [&](auto& entry) {
        context->writeString("segmentedImageKey", entry.first);
        writeMaskMap(context, entry.second);
    });
    // This group is written even when there are no platform masks, so reading it back empties the
    // map. It also keeps this "maskMap" apart from those inside the "Segmentation" elements.
    context->begin("PlatformSegmentation");
    writeMaskMap(context, platformMasks);
    context->end();
}

void TrackerData::read(IDeserializationContext* context) {
    if (context->hasValue("Segmentation")) {
        // Clearing comes first because try_emplace never overwrites: an old entry under the same
        // key would otherwise win over the one being read.
        segmentedMasks.clear();
        readList(context, "Segmentation", [&](std::int32_t, std::int32_t) {
            MaskMap masks;
            readMaskMap(context, masks);
            segmentedMasks.try_emplace(context->readString("segmentedImageKey"), std::move(masks));
        });
    }
    // Handled independently of the group above, so a stream with only one of the two leaves the
    // other half of the record as it was.
    if (context->hasValue("PlatformSegmentation")) {
        context->begin("PlatformSegmentation");
        platformMasks.clear();
        readMaskMap(context, platformMasks);
        context->end();
    }
}
}  // namespace Tracking::Segmentation

}  // namespace BV
