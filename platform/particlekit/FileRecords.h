/*
 * Describes the file's records as plain structs, each walked in file order by a function template,
 * so the order of statements in a body is the layout on disk. Values read early, such as a
 * revision, a kind or a marker, decide which later fields exist and must therefore be transferred
 * before them. The constant IO::READING selects the few steps that only one direction needs,
 * mostly sizing lists before their items are filled. The skip helpers hold the place of values
 * that no struct keeps; dropping one would shift everything behind it. Content that breaks a rule
 * ends in a FormatError, except in the header, which returns early and leaves the verdict to its
 * caller.
 */
#pragma once
// The container of a particle effect file: embedded files and picture lists,
// materials with their timelines and tracks, the folder and emitter catalogue
// and the header with its section offsets. Each record has one `transfer`
// template that both reads (ByteReader) and writes (ByteWriter) it.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/particlekit/ByteStream.h"

namespace Platform::ParticleKit {

namespace Markers {
// Some of these values stand where an ordinary offset, count or length would and announce a longer
// form of the record. A real offset, count or length in such a place must therefore not equal its
// marker.
constexpr uint32_t EXTENDED = 0xFFFFFFFF;
constexpr int32_t FOLDER_FORM = 1789352;
constexpr uint32_t PHYSICS_PRESENT = 0x035D4457;
constexpr uint32_t EMBEDDED_FILE_FORM = 0x95746712;
constexpr int32_t CURVE_FORM = 0x6289FE31;
constexpr int32_t LONG_SETTING = 0x00FFFFFF;
constexpr int32_t SHORT_SETTING = 0x00FFFFFE;
constexpr uint32_t SHAPE_FORM = 0x961453;
constexpr uint8_t POINT_FORM = 127;
constexpr int32_t EXTENSION_FORM = 0x01F433B2;
constexpr int32_t FRAME_NAMES_FORM = 0x97492116;
}  // namespace Markers

namespace Limits {
// Nesting of catalogue entries, folders and objects inside objects.
constexpr int MAX_DEPTH = 32;
}  // namespace Limits

// Depth 32 still passes and 33 throws. Every recursive step passes depth + 1, so this check is
// what bounds the stack used for a deeply nested file.
inline void checkDepth(int depth) {
    if (depth > Limits::MAX_DEPTH)
        throw FormatError("records nested too deeply");
}

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

template <typename IO>
void transfer(IO& io, Size& s) {
    io.i32(s.width);
    io.i32(s.height);
}

// One image file carried inside the particle file.
struct EmbeddedFile {
    std::string name;
    std::string secondName;
    bool newerForm = false;
    uint32_t revision = 0;
    std::string sourceName;
    std::vector<uint8_t> data;
    Size size;
};

// Ten lanes of a running sum over the bytes; the kit stores it and does not check it.
inline std::array<uint32_t, 10> embeddedChecksum(const std::vector<uint8_t>& data) {
    // Byte i goes to lane i % 10, and the unsigned arithmetic wraps on overflow. With 11 bytes,
    // lane 0 sees bytes 0 and 10: values 2 and 5 give 2 * 31 + 5 = 67. Empty data gives ten zeros.
    std::array<uint32_t, 10> lanes{};
    for (size_t i = 0; i < data.size(); ++i)
        lanes[i % 10] = lanes[i % 10] * 31 + data[i];
    return lanes;
}

template <typename IO>
void transfer(IO& io, EmbeddedFile& f) {
    io.str(f.name);
    io.str(f.secondName);
    // One field serves both forms: it holds either the data length or the marker. When reading,
    // this initial value is simply overwritten by the next call.
    uint32_t lengthOrMarker = f.newerForm ? Markers::EMBEDDED_FILE_FORM : uint32_t(f.data.size());
    io.u32(lengthOrMarker);
    uint32_t length = lengthOrMarker;
    // The form is taken from the value just transferred, so a reader learns it here while a writer
    // gets back the flag it started with.
    f.newerForm = lengthOrMarker == Markers::EMBEDDED_FILE_FORM;
    if (f.newerForm) {
        io.u32(f.revision);
        io.str(f.sourceName);
        if (f.revision != 0)
            skipStr(io, 2);
        // In the newer form the real length follows the marker's extra fields. A writer needs the
        // size set here; a reader replaces it.
        length = uint32_t(f.data.size());
        io.u32(length);
    } else {
        // The older form stores no revision. Zero keeps all the revision tests below from reading
        // fields that are not there.
        f.revision = 0;
    }
    io.bytes(f.data, length);
    if (f.revision >= 2) {
        transfer(io, f.size);
        skipRect(io);
    }
    if (f.revision >= 3)
        skipU32(io);
    if (f.revision >= 4)
        skipI32(io);
    if (f.revision >= 5)
        skipI32(io);
    // Check record: a count (9), ten checksum values, and any further values skipped.
    int32_t n = 9;
    // The count is one less than the number of values always present: 9 stands for ten, and 12
    // means three more follow. A writer leaves it at 9 and so adds none.
    io.i32(n);
    // A reader only needs somewhere to put the ten values, which are then dropped; a writer
    // computes them from the data.
    std::array<uint32_t, 10> sum = IO::READING ? std::array<uint32_t, 10>{} : embeddedChecksum(f.data);
    for (auto& v : sum)
        io.u32(v);
    // Counts of 9 or less still take the ten values above. For a larger one, the surplus is
    // checked against four bytes per value before skipping, so a huge count is refused instead of
    // looped over.
    if (n > 9) {
        if constexpr (IO::READING)
            io.checkCount(int64_t(n) - 9, 4);
        skipU32(io, n - 9);
    }
}

struct PictureList {
    int32_t first = 0;
    uint32_t revision = 0;
    std::vector<EmbeddedFile> files;
};

// A counted list: its count, then each item through `each`. Reading sizes the list
// first (the count is refused when the bytes left cannot hold it).
template <typename IO, typename T, typename Each>
void transferEach(IO& io, std::vector<T>& items, size_t minimumBytes, Each&& each) {
    // A writer announces the current size; a reader has this replaced by the stored count. The
    // minimum must be a true lower bound of an item's size, because too high a figure would refuse
    // valid files.
    int32_t n = int32_t(items.size());
    io.count(n, minimumBytes);
    if constexpr (IO::READING)
        items = std::vector<T>(size_t(n));
    for (auto& item : items)
        each(item);
}

// The call to transfer is resolved when the template is instantiated, through the namespaces of
// its arguments. That is why it also works for records declared further down, such as Track.
template <typename IO, typename T>
void transferVector(IO& io, std::vector<T>& items, size_t minimumBytes) {
    transferEach(io, items, minimumBytes, [&](T& item) { transfer(io, item); });
}

template <typename IO>
void transfer(IO& io, PictureList& list) {
    io.i32(list.first);
    io.u32(list.revision);
    transferVector(io, list.files, 7);
}

template <typename IO>
void transferPictureLists(IO& io, std::vector<PictureList>& lists) {
    // Twelve bytes is the size of an empty picture list: two four-byte fields and the count.
    transferVector(io, lists, 12);
}

// --- Timelines and tracks of materials ---

enum class KeyKind {
    Anchor,
    Position,
    Scale,
    Rotation,
    Opacity,
    WindStrength,
    WindDirection,
    MaskShape,
    MaskFeather,
    MaskOpacity,
    MaskExpansion
};

// Every key starts with the same 17 bytes (4 + 4 + 8 + 1), and the kind decides what follows. The
// kind is not stored with the key, so the caller must know it.
template <typename IO>
void transferKey(IO& io, KeyKind kind) {
    skipU32(io);
    skipI32(io);
    skipF64(io);
    skipBool(io);
    switch (kind) {
        case KeyKind::Anchor:
        case KeyKind::Scale: skipF64(io, 3); break;
        case KeyKind::Position:
            skipF64(io, 9);
            skipBool(io);
            break;
        case KeyKind::Rotation:
            skipF64(io);
            skipF32(io, 4);
            break;
        case KeyKind::Opacity:
            skipF64(io);
            skipI32(io);
            break;
        // Being the default, this branch also takes any kind added to the enum later, which would
        // then be treated as a single double until it gets its own case.
        default:  // wind and mask keys carry one value
            skipF64(io);
            break;
    }
}

// A key array of one kind; the kit keeps none of its keys.
struct KeyArray {
    uint32_t revision = 0;
    int32_t keyCount = 0;
};

template <typename IO>
void transfer(IO& io, KeyArray& a, KeyKind kind) {
    io.u32(a.revision);
    skipF64(io, 3);
    skipBool(io);
    // 17 is the common head of a key. Every kind adds at least one double, so this remains a lower
    // bound.
    io.count(a.keyCount, 17);
    skipI32(io);
    if (a.revision != 0) {
        skipF64(io);
        skipI32(io);
        skipBool(io);
    }
    for (int32_t i = 0; i < a.keyCount; ++i)
        transferKey(io, kind);
    skipStr(io);
    // The tail depends on the kind as well. An array walked under the wrong kind would leave the
    // stream at the wrong position for all that comes after it.
    switch (kind) {
        case KeyKind::Position: skipBool(io); break;
        case KeyKind::Rotation: skipF32(io, 8); break;
        case KeyKind::Scale:
        case KeyKind::MaskFeather:
            skipF64(io);
            skipI32(io, 2);
            skipF64(io, 2);
            skipBool(io, 2);
            break;
        default: break;
    }
}

// The numbers are those stored as a node's subKind, since propertyType casts one to the other.
enum class PropertyType : int32_t { Transform = 1, Masks = 2, Wind = 3 };

// Gives the kind of each key array by its position, which is the only thing that tells the arrays
// apart. The lists are static, so the returned reference stays valid.
inline const std::vector<KeyKind>& keyOrder(PropertyType type) {
    static const std::vector<KeyKind> TRANSFORM{KeyKind::Anchor, KeyKind::Position, KeyKind::Scale, KeyKind::Rotation,
                                                KeyKind::Opacity};
    static const std::vector<KeyKind> WIND{KeyKind::WindStrength, KeyKind::WindDirection};
    static const std::vector<KeyKind> MASKS{KeyKind::MaskShape, KeyKind::MaskFeather, KeyKind::MaskOpacity,
                                            KeyKind::MaskExpansion};
    switch (type) {
        case PropertyType::Transform: return TRANSFORM;
        case PropertyType::Wind: return WIND;
        case PropertyType::Masks: return MASKS;
    }
    throw FormatError("unknown property type");
}

inline PropertyType propertyType(int32_t subKind) {
    // The range is checked before the cast, so callers get one of the three named types. Zero is
    // refused too; a node that may hold zero has to handle it first.
    if (subKind < 1 || subKind > 3)
        throw FormatError("unknown property type");
    return PropertyType(subKind);
}

struct Property {
    std::string name;
    std::vector<KeyArray> arrays;  // in the fixed order of the property type
};

template <typename IO>
void transfer(IO& io, Property& p, PropertyType type) {
    skipI32(io);
    io.str(p.name);
    skipBool(io);
    int32_t n = int32_t(p.arrays.size());
    io.count(n, 30);
    const auto& order = keyOrder(type);
    // Fewer arrays than the order lists are accepted and take its first kinds: two arrays of a
    // Transform are Anchor and Position. A sixth would index past the order, so it is refused
    // here.
    if (size_t(n) > order.size())
        throw FormatError("more key arrays than the property has");
    if constexpr (IO::READING)
        p.arrays.assign(size_t(n), KeyArray{});
    for (size_t i = 0; i < p.arrays.size(); ++i)
        transfer(io, p.arrays[i], order[i]);
}

// A key-properties node: a possibility (kind 1) or one property.
struct PropertyNode {
    int32_t kind = 0;
    int32_t subKind = 0;
    std::vector<Property> properties;
};

// Kind 1 holds a counted list of properties, or nothing at all when subKind is 0. Any other kind
// holds exactly one property without a count.
template <typename IO>
void transfer(IO& io, PropertyNode& node) {
    io.i32(node.kind);
    io.i32(node.subKind);
    if (node.kind == 1) {
        if (node.subKind == 0)
            return;
        PropertyType type = propertyType(node.subKind);
        transferEach(io, node.properties, 10, [&](Property& p) { transfer(io, p, type); });
    } else {
        PropertyType type = propertyType(node.subKind);
        if constexpr (IO::READING)
            node.properties.assign(1, Property{});
        // Matters for writing: a node with no property gets an empty one, since front() on an
        // empty list is undefined. The node passed in is changed by this.
        if (node.properties.empty())
            node.properties.resize(1);
        transfer(io, node.properties.front(), type);
    }
}

// The common fields that begin every track record.
struct TrackCommon {
    uint32_t revision = 0;
    std::string name;
    std::vector<PropertyNode> keyProperties;
};

template <typename IO>
void transfer(IO& io, TrackCommon& t) {
    io.u32(t.revision);
    skipU32(io, 2);
    skipI32(io);
    skipU32(io);
    skipBool(io, 5);
    skipI32(io);
    io.str(t.name);
    skipStr(io);
    skipF64(io, 2);
    skipBool(io, 2);
    skipI32(io);
    skipF32(io);
    skipF64(io, 4);
    // Eight bytes is the smallest node: kind 1 with subKind 0 ends after its two integers.
    transferVector(io, t.keyProperties, 8);
    skipF64(io, 8);  // transform record
    skipI32(io);
}

// One texture stage of a kit material, as Magic_GetMaterial reports it.
struct MaterialStage {
    int32_t addressU = 0;
    int32_t addressV = 0;
    int32_t rgbOperation = 0;
    int32_t rgbArgument1 = 0;
    int32_t rgbArgument2 = 0;
    int32_t alphaOperation = 0;
    int32_t alphaArgument1 = 0;
    int32_t alphaArgument2 = 0;
};

template <typename IO>
void transfer(IO& io, MaterialStage& s) {
    // The pointers are listed in file order, so rearranging them changes the layout even though
    // the struct stays the same.
    for (int32_t* v : {&s.addressU, &s.addressV, &s.rgbOperation, &s.rgbArgument1, &s.rgbArgument2, &s.alphaOperation,
                       &s.alphaArgument1, &s.alphaArgument2})
        io.i32(*v);
}

// The picture data of a material track: its blending, render flags and the stage it
// contributes to the material.
struct MaterialPictureData {
    int32_t blending = 0;
    bool alphaTest = false;
    bool depthTest = false;
    bool depthWrite = false;
    // Unlike the other flags this starts as true, which gives a material built from default data
    // the format 1.
    bool vertexColor = true;
    MaterialStage stage;
};

template <typename IO>
void transfer(IO& io, MaterialPictureData& d) {
    io.i32(d.blending);
    skipI32(io);
    io.b(d.alphaTest);
    io.b(d.depthTest);
    io.b(d.depthWrite);
    io.b(d.vertexColor);
    skipI32(io);
    skipF32(io, 2);
    skipBool(io, 2);
    skipI32(io);
    skipU32(io, 3);
    skipBool(io);
    transfer(io, d.stage);
    skipBool(io);
}

namespace TrackKind {
constexpr int32_t EMITTER = 0;
constexpr int32_t SOLID = 4;
constexpr int32_t MATERIAL = 8;
constexpr int32_t LAST = 11;
}  // namespace TrackKind

struct Track {
    int32_t kind = TrackKind::MATERIAL;
    uint32_t identity = 0;
    TrackCommon common;
    // Material tracks only.
    int32_t imageHeader = 0;
    // In the file only when the common revision is at least 2 and imageHeader is positive.
    // Otherwise it stays 0, which also keeps the second picture list out.
    int32_t imageHeader2 = 0;
    bool imagePlacementPresent = false;
    PictureList images;
    MaterialPictureData pictureData;
};

template <typename IO>
void transferMaterialTrack(IO& io, Track& t) {
    if (t.common.revision >= 2) {
        io.i32(t.imageHeader);
        if (t.imageHeader > 0)
            io.i32(t.imageHeader2);
    }
    transfer(io, t.images);
    // Placement records can only occur when the first image carries no bytes of its own. The first
    // image decides for the whole list.
    bool placementPossible = !t.images.files.empty() && t.images.files.front().data.empty();
    bool placement = placementPossible;
    // With a positive imageHeader a stored flag has the last word; without one, an empty first
    // image alone implies the records. So header 0 and an empty first image means 24 bytes for
    // each image.
    if (placementPossible && t.imageHeader > 0) {
        io.b(t.imagePlacementPresent);
        placement = t.imagePlacementPresent;
    }
    if (placement) {
        for (size_t i = 0; i < t.images.files.size(); ++i) {
            skipF32(io, 4);  // the image's rectangle
            skipI32(io, 2);  // its placement in the atlas
        }
    }
    if (t.imageHeader2 >= 2) {
        // Reading walks through this second list to reach the fields behind it and drops it;
        // writing puts an empty list in its place.
        PictureList unused;
        transfer(io, unused);
    }
    transfer(io, t.pictureData);
    skipI32(io, 2);
    skipBool(io);
}

template <typename IO>
void transfer(IO& io, Track& t) {
    io.i32(t.kind);
    // Kinds 0 to 11 are accepted, but only three of them have data after the common fields. The
    // remaining ones end there.
    if (t.kind < 0 || t.kind > TrackKind::LAST)
        throw FormatError("unknown track kind");
    io.u32(t.identity);
    transfer(io, t.common);
    if (t.kind == TrackKind::EMITTER) {
        skipI32(io);
    } else if (t.kind == TrackKind::SOLID) {
        Size s;
        transfer(io, s);
        skipI32(io);
    } else if (t.kind == TrackKind::MATERIAL) {
        transferMaterialTrack(io, t);
    }
}

struct Timeline {
    uint32_t revision = 0;
    std::vector<Track> tracks;
};

template <typename IO>
void transfer(IO& io, Timeline& t) {
    io.u32(t.revision);
    skipI32(io, 2);
    skipF64(io);
    skipI32(io);
    skipF64(io, 3);
    transferVector(io, t.tracks, 100);
    skipF64(io, 4);
    skipBool(io);
    skipRect(io);
}

struct FileMaterial {
    // A newly built material starts at revision 2, so both optional fields below are written for
    // it.
    int32_t revision = 2;
    uint32_t identity = 0;
    std::string name;
    uint32_t timelineRevision = 0;
    Timeline timeline;
};

template <typename IO>
void transfer(IO& io, FileMaterial& m) {
    io.i32(m.revision);
    io.u32(m.identity);
    io.str(m.name);
    skipF32(io, 2);
    skipI32(io);
    skipBool(io);
    if (m.revision >= 1)
        skipI32(io);
    if (m.revision >= 2)
        skipBool(io);
    io.u32(m.timelineRevision);
    skipBool(io);
    transfer(io, m.timeline);
}

struct MaterialSection {
    int32_t revision = 0;
    std::vector<FileMaterial> materials;
};

template <typename IO>
void transfer(IO& io, MaterialSection& s) {
    io.i32(s.revision);
    transferVector(io, s.materials, 60);
}

// --- Catalogue ---

namespace ObjectKind {
constexpr int32_t FOLDER = 0;
constexpr int32_t PARTICLE_SYSTEM = 1;
constexpr int32_t IMAGE = 2;
constexpr int32_t TEXT = 3;
constexpr int32_t MODEL = 4;
}  // namespace ObjectKind

constexpr uint32_t NO_CAMERA = 0xFFFFFFFF;

// Declarations are enough here, because a shared_ptr member may point to an incomplete type.
struct ParticleSystemObject;
struct FolderObject;

struct CatalogueEntry {
    std::string name{};
    bool newerForm = false;
    int32_t revision = 0;
    int32_t kind = ObjectKind::PARTICLE_SYSTEM;
    uint32_t objectOffset = 0;
    std::vector<CatalogueEntry> nested{};
    // Folders only.
    bool isFolder = false;
    bool folderForm = false;
    uint32_t cameraPresent = 0;
    bool loadsAsOneEmitter = false;
    bool secondFlag = false;
    std::vector<CatalogueEntry> children{};
    uint32_t cameraIdentity = NO_CAMERA;
    // What the writer stores at the entry's offset (reading leaves them empty).
    std::shared_ptr<ParticleSystemObject> object{};
    std::shared_ptr<FolderObject> folderObject{};
};

template <typename IO>
void transferEntry(IO& io, CatalogueEntry& e, int depth);

// Transfers the fields that emitters and folders share, then recurses into the nested objects.
// Nested entries always use this form and so cannot be folders.
template <typename IO>
void transferEmitterFields(IO& io, CatalogueEntry& e, int depth) {
    checkDepth(depth);
    io.str(e.name);
    // Either the object's offset itself or the marker saying that revision, kind and offset
    // follow.
    uint32_t offsetOrMarker = e.newerForm ? Markers::EXTENDED : e.objectOffset;
    io.u32(offsetOrMarker);
    e.newerForm = offsetOrMarker == Markers::EXTENDED;
    if (e.newerForm) {
        io.i32(e.revision);
        io.i32(e.kind);
        io.u32(e.objectOffset);
    } else {
        // The older form has no revision and no kind: a reader takes the entry for a particle
        // system. Revision 0 also means that nested entries are transferred only in the newer
        // form.
        e.revision = 0;
        e.objectOffset = offsetOrMarker;
        if constexpr (IO::READING)
            e.kind = ObjectKind::PARTICLE_SYSTEM;
    }
    if (e.revision >= 2) {
        transferEach(io, e.nested, 5, [&](CatalogueEntry& nested) { transferEmitterFields(io, nested, depth + 1); });
    }
}

template <typename IO>
void transferFolder(IO& io, CatalogueEntry& e, int depth) {
    transferEmitterFields(io, e, depth);
    e.isFolder = true;
    // The same scheme as for offsets: a plain 3 means three children, while the marker means that
    // the camera field and two flags come first and the count after them.
    int32_t countOrMarker = e.folderForm ? Markers::FOLDER_FORM : int32_t(e.children.size());
    io.i32(countOrMarker);
    e.folderForm = countOrMarker == Markers::FOLDER_FORM;
    int32_t n = countOrMarker;
    if (e.folderForm) {
        io.u32(e.cameraPresent);
        io.b(e.loadsAsOneEmitter);
        io.b(e.secondFlag);
        n = int32_t(e.children.size());
        io.i32(n);
    } else if constexpr (IO::READING) {
        e.cameraPresent = 0;
        e.loadsAsOneEmitter = false;
        e.secondFlag = false;
    }
    if constexpr (IO::READING) {
        // Both ways of getting the count meet here, and neither has checked it yet. Six bytes is
        // the least a child takes: its flag, a name of at least one byte and a four-byte offset.
        io.checkCount(n, 6);
        e.children.assign(size_t(n), CatalogueEntry{});
    }
    for (auto& child : e.children) {
        // The stored flag is the opposite of isFolder. A freshly read child has isFolder false,
        // and transferFolder sets it once the flag has led there.
        bool isEmitter = !child.isFolder;
        io.b(isEmitter);
        if (isEmitter)
            transferEmitterFields(io, child, depth + 1);
        else
            transferFolder(io, child, depth + 1);
    }
    // The camera identity comes after all the children, although the field announcing it comes
    // before them.
    if (e.cameraPresent != 0)
        io.u32(e.cameraIdentity);
    else
        e.cameraIdentity = NO_CAMERA;
}

// --- Header ---

namespace Magic {
constexpr uint32_t CURRENT = 0x05554942;
constexpr uint32_t OLDER = 0x05425071;
}  // namespace Magic

struct StaticAtlas {
    std::string fileName;
    Size size;
};

template <typename IO>
void transfer(IO& io, StaticAtlas& a) {
    io.str(a.fileName);
    transfer(io, a.size);
}

struct FileHeader {
    uint32_t magic = Magic::CURRENT;
    std::string version = "3.46 (release)";
    uint32_t revision = 9;
    bool firstFlag = true;
    bool texturesPresent = true;
    uint32_t catalogueOffset = 0;
    uint32_t identityPart1 = 0;
    bool physicsForm = false;
    uint32_t physicsOffset = 0;
    uint32_t pictureListsOffset = 0;
    uint32_t materialsOffset = 0;
    uint32_t shaderFoldersOffset = 0;
    uint32_t meshesOffset = 0;
    uint32_t backgroundPicturesOffset = 0;
    uint32_t meshBackgroundOffset = 0;
    uint32_t modelPictureListsOffset = 0;
    uint32_t identityPart2 = 0;
    bool thirdFlag = false;
    std::string atlasFolder;
    std::vector<StaticAtlas> atlases;
    bool fourthFlag = false;
    uint32_t fileIdentity = 0;
    uint32_t camerasOffset = 0;
    // Set by reading: the version text is one of the accepted ones.
    bool versionAccepted = false;

    // A stored identity wins; zero means there is none, and a substitute is summed from header
    // fields, wrapping on overflow. For example 100 + 7 + 200 + 5 gives 312. KitContext files
    // shared sections under this number, so changing the sum changes which files share.
    uint32_t identity() const {
        if (fileIdentity != 0)
            return fileIdentity;
        return catalogueOffset + identityPart1 + pictureListsOffset + identityPart2;
    }
};

bool isAcceptedVersion(const std::string& text);

template <typename IO>
void transfer(IO& io, FileHeader& h) {
    // The member starts with a default text, which would otherwise survive the early return below
    // and look as if it had been read.
    if constexpr (IO::READING)
        h.version.clear();
    io.u32(h.magic);
    // Neither return throws. A caller has to look at magic and versionAccepted before using any
    // offset.
    if (h.magic != Magic::CURRENT && h.magic != Magic::OLDER)
        return;
    io.str(h.version);
    h.versionAccepted = isAcceptedVersion(h.version);
    // The older form holds only its version text.
    if (h.magic != Magic::CURRENT || !h.versionAccepted)
        return;
    io.u32(h.revision);
    io.b(h.firstFlag);
    io.b(h.texturesPresent);
    skipI32(io);
    io.u32(h.catalogueOffset);
    io.u32(h.identityPart1);
    // Holds the picture list offset directly, or the marker followed by the physics offset and
    // then the picture list offset.
    uint32_t pictureOrMarker = h.physicsForm ? Markers::PHYSICS_PRESENT : h.pictureListsOffset;
    io.u32(pictureOrMarker);
    h.physicsForm = pictureOrMarker == Markers::PHYSICS_PRESENT;
    if (h.physicsForm) {
        io.u32(h.physicsOffset);
        io.u32(h.pictureListsOffset);
    } else {
        h.physicsOffset = 0;
        h.pictureListsOffset = pictureOrMarker;
    }
    // Each revision only adds fields, so the tests must stay in file order. With revision 8 the
    // two offsets of the next block are read, while modelPictureListsOffset keeps its default 0.
    if (h.revision >= 7) {
        io.u32(h.materialsOffset);
        io.u32(h.shaderFoldersOffset);
        io.u32(h.meshesOffset);
    }
    if (h.revision >= 8) {
        io.u32(h.backgroundPicturesOffset);
        io.u32(h.meshBackgroundOffset);
    }
    if (h.revision >= 9)
        io.u32(h.modelPictureListsOffset);
    io.u32(h.identityPart2);
    if (h.revision >= 1)
        io.b(h.thirdFlag);
    if (h.revision >= 4) {
        io.str(h.atlasFolder);
        // Nine bytes is the smallest atlas: a name of at least one byte and two four-byte sizes.
        transferVector(io, h.atlases, 9);
    }
    if (h.revision >= 5)
        io.b(h.fourthFlag);
    if (h.revision >= 6) {
        // Zero announces the longer form. Identity 77 without cameras is stored as just 77; with
        // cameras at offset 500 it becomes 0, 500, a skipped value and then 77. A file with
        // neither also takes the longer form.
        uint32_t identityOrZero = h.camerasOffset ? 0 : h.fileIdentity;
        io.u32(identityOrZero);
        if (identityOrZero == 0) {
            io.u32(h.camerasOffset);
            skipI32(io);
            io.u32(h.fileIdentity);
        } else {
            h.camerasOffset = 0;
            h.fileIdentity = identityOrZero;
        }
    }
}

// --- Further sections, whose contents are the kit's own ---

struct PhysicsPair {
    uint32_t first = 0;
    uint32_t second = 0;
};

template <typename IO>
void transfer(IO& io, PhysicsPair& p) {
    io.u32(p.first);
    io.u32(p.second);
}

// Gives a plain number the same call as a record, so that transferVector can handle lists of them.
template <typename IO>
void transfer(IO& io, uint32_t& v) {
    io.u32(v);
}

// Lets the list helper take strings, which transferShaderFolder relies on.
template <typename IO>
void transfer(IO& io, std::string& v) {
    io.str(v);
}

// Meshes: embedded model files.
template <typename IO>
void transferMeshes(IO& io, std::vector<EmbeddedFile>& meshes) {
    // A model file has the same record as an embedded image, with the same lower bound for its
    // size.
    transferVector(io, meshes, 7);
}

// A shader folder: the names of its shader files.
template <typename IO>
void transferShaderFolder(IO& io, std::vector<std::string>& names) {
    transferVector(io, names, 1);
}

}  // namespace Platform::ParticleKit
