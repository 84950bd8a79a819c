/*
 * Turns world-tracking results into named, nested scopes of a serialization context, reads them
 * back, and copies them between objects. SLAMTrackingData opens the outer scope and passes the
 * same context down to NativeWorldTrackingData, which writes points, planes and meshes in full but
 * its added, deleted and updated lists as bare identifiers. Reading therefore has an order to
 * keep: full records first, then the change lists, which are resolved against them. Records are
 * held by shared pointer, so copying shares them while reading builds new ones.
 */
#include "Src/Tracking/SLAMTrackingData.h"

#include "Src/Tracking/internal/RecordSerialization.h"

namespace BV {

using namespace Tracking::Serialization;

namespace {
// Filled at program start and only read afterwards; nothing reads or writes tracking data
// before main.
const std::map<std::string, SLAMTracker::TrackingMode> TRACKING_MODE_NAMES{
    {"Ground", SLAMTracker::TrackingMode::Ground},
    {"Wall", SLAMTracker::TrackingMode::Wall},
    {"SixDof", SLAMTracker::TrackingMode::SixDof},
    {"ThreeDof", SLAMTracker::TrackingMode::ThreeDof},
    {"NoTracking", SLAMTracker::TrackingMode::NoTracking}};
}  // namespace

// Writing and reading the tracking mode both go through this one table, so a mode added to the
// enum needs an entry in it too.
const std::map<std::string, SLAMTracker::TrackingMode>& SLAMTracker::trackingModeNames() { return TRACKING_MODE_NAMES; }

// The key strings are the stored format and must match those in read. The point lambdas in
// NativeWorldTrackingData repeat the same scope and three fields, so a change here has to be made
// there as well.
void WorldTrackingPoint::write(ISerializationContext* context) const {
    context->begin("WTPoint");
    context->writeInt32("WTNativeID", nativeId);
    context->writeVec3f("pos", position);
    context->writeQuaternion("rot", rotation);
    context->end();
}

void WorldTrackingPoint::read(IDeserializationContext* context) {
    context->begin("WTPoint");
    nativeId = context->readInt32("WTNativeID");
    position = context->readVec3f("pos");
    rotation = context->readQuaternion("rot");
    context->end();
}

void WorldTrackingPlane::write(ISerializationContext* context) const {
    context->begin("WTPlane");
    context->writeInt32("WTNativeID", nativeId);
    context->writeVec3f("pos", position);
    context->writeQuaternion("rot", rotation);
    context->writeVec3f("pivot", pivot);
    context->writeVec3f("size", size);
    writeRawArray(context, "verticies", vertices);
    writeRawArray(context, "indicies", indices);
    context->writeUInt32("planetype", planeType);
    context->end();
}

void WorldTrackingPlane::read(IDeserializationContext* context) {
    context->begin("WTPlane");
    nativeId = context->readInt32("WTNativeID");
    position = context->readVec3f("pos");
    rotation = context->readQuaternion("rot");
    pivot = context->readVec3f("pivot");
    size = context->readVec3f("size");
    readRawArray(context, "verticies", vertices);
    readRawArray(context, "indicies", indices);
    // Stored as 32 bits but kept as 8: a value above 255 loses its upper bits, so 258 would come
    // back as 2.
    planeType = static_cast<std::uint8_t>(context->readUInt32("planetype", 0));
    context->end();
}

void WorldTrackingMesh::write(ISerializationContext* context) const {
    context->begin("WTMesh");
    context->writeInt32("WTNativeID", nativeId);
    context->writeVec3f("pos", position);
    context->writeQuaternion("rot", rotation);
    context->writeVec3f("scale", scale);
    writeRawArray(context, "verticies", vertices);
    writeRawArray(context, "indicies", indices);
    writeRawArray(context, "normals", normals);
    writeRawArray(context, "faceclasses", faceClasses);
    context->writeVec3f("boxmin", boxMin);
    context->writeVec3f("boxmax", boxMax);
    context->end();
}

void WorldTrackingMesh::read(IDeserializationContext* context) {
    context->begin("WTMesh");
    nativeId = context->readInt32("WTNativeID");
    position = context->readVec3f("pos");
    rotation = context->readQuaternion("rot");
    scale = context->readVec3f("scale");
    readRawArray(context, "verticies", vertices);
    readRawArray(context, "indicies", indices);
    readRawArray(context, "normals", normals);
    readRawArray(context, "faceclasses", faceClasses);
    boxMin = context->readVec3f("boxmin");
    boxMax = context->readVec3f("boxmax");
    context->end();
}

void WorldTrackingPointCloud::write(ISerializationContext* context) const {
    context->begin("WTPointCloud");
    writeRawArray(context, "WTPCPosition", positions);
    writeRawArray(context, "WTPCIds", ids);
    context->end();
}

void WorldTrackingPointCloud::read(IDeserializationContext* context) {
    // Tested before begin, so the early return leaves no scope open; positions and ids then keep
    // what they held.
    if (!context->hasValue("WTPointCloud"))
        return;
    context->begin("WTPointCloud");
    readRawArray(context, "WTPCPosition", positions);
    readRawArray(context, "WTPCIds", ids);
    context->end();
}

namespace {

// Identifiers are compared as unsigned, so a record whose nativeId is -1 is found under
// 4294967295. Null entries are skipped, the first of several equal identifiers wins, and no match
// gives null. The result shares ownership with the list.
template <class T>
std::shared_ptr<T> findById(const std::vector<std::shared_ptr<T>>& records, std::uint32_t id) {
    for (const auto& record : records)
        if (record && static_cast<std::uint32_t>(record->nativeId) == id)
            return record;
    return nullptr;
}

// Each element is made anew, so a record another holder shares is never changed.
template <class T, class ReadRecord>
void readRecords(IDeserializationContext* context, const Key& key, std::vector<std::shared_ptr<T>>& records,
                 ReadRecord&& readRecord) {
    // Scopes nest as list, index, then whatever the callback opens: the first plane lies under
    // WTPlanes, 0, WTPlane.
    context->begin(key);
    // A negative count is treated as an empty list. Passed on unchanged, -1 would turn into a huge
    // unsigned size and the vector constructor would throw.
    const std::int32_t count = std::max(context->getCount(), 0);
    std::vector<std::shared_ptr<T>> read(count);
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        auto record = std::make_shared<T>();
        readRecord(*record);
        read[i] = std::move(record);
        context->end();
    }
    context->end();
    // The caller's list is replaced only after the last element was read, so an exception on the
    // way leaves the old list whole.
    records = std::move(read);
}

// Entries name records of `known` by identifier; a deleted one no longer
// known gets a placeholder holding only its identifier.
template <class T>
void readChangeList(IDeserializationContext* context, const Key& key, const std::vector<std::shared_ptr<T>>& known,
                    std::vector<std::shared_ptr<T>>& list, bool placeholders) {
    // With planes 4 and 7 known and the stored identifiers 4 and 9, slot 0 gets the known plane 4
    // itself, not a copy. Slot 1 gets a new record with nativeId 9 if placeholders is set, and
    // stays null otherwise.
    context->begin(key);
    const std::int32_t count = std::max(context->getCount(), 0);
    std::vector<std::shared_ptr<T>> read(count);
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        const std::int32_t id = context->readInt32("WTNativeID");
        read[i] = findById(known, static_cast<std::uint32_t>(id));
        // Without placeholders an unknown identifier keeps its slot as null, so the list is as
        // long as the stored one and its users have to check entries for null.
        if (!read[i] && placeholders) {
            read[i] = std::make_shared<T>();
            read[i]->nativeId = id;
        }
        context->end();
    }
    context->end();
    list = std::move(read);
}

// A null entry is written as identifier 0 rather than left out, which keeps the number of entries.
// Reading looks up 0 like any other identifier.
template <class T>
void writeChangeList(ISerializationContext* context, const Key& key, const std::vector<std::shared_ptr<T>>& list) {
    writeList(context, key, list, [&](const std::shared_ptr<T>& record) {
        context->writeInt32("WTNativeID", record ? record->nativeId : 0);
    });
}

}  // namespace

std::shared_ptr<WorldTrackingPlane> NativeWorldTrackingData::getPlaneByID(std::uint32_t id) const {
    return findById(planes, id);
}

std::shared_ptr<WorldTrackingMesh> NativeWorldTrackingData::getMeshByID(std::uint32_t id) const {
    return findById(meshes, id);
}

// Copies the pointers, not the records: afterwards both objects hold the same planes and meshes,
// and a change made through one shows in the other. A later read on either object fills its lists
// with new records and leaves the other's alone.
void NativeWorldTrackingData::copyFrom(const NativeWorldTrackingData& other) {
    if (this == &other)
        return;
    points = other.points;
    planes = other.planes;
    meshes = other.meshes;
    frameId = other.frameId;
    planesAdded = other.planesAdded;
    planesDeleted = other.planesDeleted;
    planesUpdated = other.planesUpdated;
    meshesAdded = other.meshesAdded;
    meshesDeleted = other.meshesDeleted;
    meshesUpdated = other.meshesUpdated;
}

void NativeWorldTrackingData::write(ISerializationContext* context) {
    context->begin("WTData");
    writeList(context, "WTPoints", points, [&](const std::shared_ptr<WorldTrackingPoint>& point) {
        // A null point is written as a default one, so the points after it keep their index.
        const WorldTrackingPoint empty;
        const WorldTrackingPoint& p = point ? *point : empty;
        context->begin("WTPoint");
        context->writeInt32("WTNativeID", p.nativeId);
        context->writeVec3f("pos", p.position);
        context->writeQuaternion("rot", p.rotation);
        context->end();
    });
    // Null planes, and null meshes below, are also written as default records; after reading,
    // their slots hold such a record instead of null.
    writeList(context, "WTPlanes", planes, [&](const std::shared_ptr<WorldTrackingPlane>& plane) {
        (plane ? *plane : WorldTrackingPlane()).write(context);
    });
    writeList(context, "WTMeshes", meshes, [&](const std::shared_ptr<WorldTrackingMesh>& mesh) {
        (mesh ? *mesh : WorldTrackingMesh()).write(context);
    });
    context->writeInt32("WTFrameID", frameId);
    writeChangeList(context, "WTPlanesAdded", planesAdded);
    writeChangeList(context, "WTPlanesDeleted", planesDeleted);
    writeChangeList(context, "WTPlanesUpdated", planesUpdated);
    writeChangeList(context, "WTMeshesAdded", meshesAdded);
    writeChangeList(context, "WTMeshesDeleted", meshesDeleted);
    writeChangeList(context, "WTMeshesUpdated", meshesUpdated);
    // No cloud means no WTPointCloud scope, a case the cloud's own read tests for.
    if (pointCloud)
        pointCloud->write(context);
    context->end();
}

void NativeWorldTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("WTData"))
        return;
    context->begin("WTData");
    // Values are fetched by key, so the frame number can be read first although write puts it
    // after the lists.
    frameId = context->readInt32("WTFrameID");
    readRecords(context, "WTPoints", points, [&](WorldTrackingPoint& point) {
        context->begin("WTPoint");
        point.nativeId = context->readInt32("WTNativeID");
        point.position = context->readVec3f("pos");
        point.rotation = context->readQuaternion("rot");
        context->end();
    });
    readRecords(context, "WTPlanes", planes, [&](WorldTrackingPlane& plane) { plane.read(context); });
    // Has to follow the reading of planes: the lookup would otherwise search the previous frame's
    // records and hand out stale ones.
    readChangeList(context, "WTPlanesAdded", planes, planesAdded, false);
    // Deleted planes are the ones expected to be missing from the current list, so only here is a
    // placeholder made to carry the identifier on.
    readChangeList(context, "WTPlanesDeleted", planes, planesDeleted, true);
    readChangeList(context, "WTPlanesUpdated", planes, planesUpdated, false);
    // The mesh change lists are read only together with the meshes, because their identifiers are
    // resolved against the list just filled.
    if (context->hasValue("WTMeshes")) {
        readRecords(context, "WTMeshes", meshes, [&](WorldTrackingMesh& mesh) { mesh.read(context); });
        readChangeList(context, "WTMeshesAdded", meshes, meshesAdded, false);
        readChangeList(context, "WTMeshesDeleted", meshes, meshesDeleted, true);
        readChangeList(context, "WTMeshesUpdated", meshes, meshesUpdated, false);
    }
    // A new cloud each time, so a holder of the previous one sees no change. If the data has no
    // cloud, this one stays empty, and pointCloud is non-null after reading either way.
    auto cloud = std::make_shared<WorldTrackingPointCloud>();
    pointCloud = cloud;
    cloud->read(context);
    context->end();
}

// The series and the world-tracking records are shared with the source afterwards, while the
// landmarks are copied into this object's own model.
void SLAMTrackingData::copyFrom(const SLAMTrackingData& other) {
    isDataAvailable = other.isDataAvailable;
    trackingMode = other.trackingMode;
    nativeTrackState = other.nativeTrackState;
    trackingConfidence = other.trackingConfidence;
    modelViewMatrix = other.modelViewMatrix;
    // Gathered in a local vector first, which can then be moved into the update without touching
    // the source model.
    std::vector<glm::vec3> landmarks = other.model.getLandmarks();
    model.impl().update(other.model.getId(), std::move(landmarks));
    trackingPoint = other.trackingPoint;
    slamSeries = other.slamSeries;
    nativeWorldTrackingData.copyFrom(other.nativeWorldTrackingData);
}

void SLAMTrackingData::write(ISerializationContext* context) {
    context->begin("SLAMTrackingData");
    context->writeBool("isDataAvailable", isDataAvailable);
    writeTypedEnum(context, "trackingMode", trackingMode, SLAMTracker::trackingModeNames());
    context->writeFloat("trackingConfidence", trackingConfidence);
    context->writeMatrix4("modelViewMatrix", modelViewMatrix);
    // A null or empty series writes no key at all, which is why read asks for the key before
    // reading it.
    if (slamSeries && !slamSeries->empty())
        writeRawArray(context, "slamSeries", *slamSeries);
    // Stored as a plain integer, unlike the mode, which goes through the name table. Renumbering
    // the enum would change the meaning of data already stored.
    context->writeInt32("nativeTrackState", static_cast<std::int32_t>(nativeTrackState));
    nativeWorldTrackingData.write(context);
    context->end();
}

void SLAMTrackingData::read(IDeserializationContext* context) {
    // Without this scope the object is left exactly as it was; no field is reset to a default.
    if (!context->hasValue("SLAMTrackingData"))
        return;
    context->begin("SLAMTrackingData");
    isDataAvailable = context->readBool("isDataAvailable", false);
    trackingMode =
        readTypedEnum(context, "trackingMode", SLAMTracker::TrackingMode::NoTracking, SLAMTracker::trackingModeNames());
    trackingConfidence = context->readFloat("trackingConfidence", 0.0f);
    modelViewMatrix = context->readMatrix4("modelViewMatrix", glm::mat4(1.0f));
    if (context->hasValue("slamSeries")) {
        // Filled as a new vector and then swapped in, since copyFrom may have shared the current
        // one with another object.
        auto series = std::make_shared<std::vector<SixDofTransformElement>>();
        readRawArray(context, "slamSeries", *series);
        slamSeries = std::move(series);
    }
    nativeTrackState = static_cast<SLAMTracker::NativeARTrackingState>(context->readInt32("nativeTrackState", 1));
    nativeWorldTrackingData.read(context);
    context->end();
}

}  // namespace BV
