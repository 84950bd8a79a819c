/*
 * Opens a particle file held in memory, finds entries in its catalogue by path, and parses stored
 * objects on request. open() keeps the bytes, reads the header and then follows the header's
 * offsets to each section; the catalogue tree it builds serves all path lookups. Later object
 * reads go back to the same bytes with an offset, so open() must have succeeded before them. The
 * current folder is a chain of pointers from the root down into that tree.
 */
#include "platform/particlekit/internal/ParticleFile.h"

#include <algorithm>

#include "platform/particlekit/MagicParticles.h"

namespace Platform::ParticleKit {
namespace {

constexpr const char* ACCEPTED_VERSIONS[] = {
    "1.18 (release)", "1.19 (release)",  "1.20 (release)", "1.21 (release)", "1.22 (release)", "1.23 (release)",
    "1.24 (release)", "1.25 (release)",  "1.26 (release)", "1.27 (release)", "1.28 (release)", "1.29 (release)",
    "1.30 (release)", "1.31 (release)",  "1.32 (release)", "1.33 (release)", "1.34 (release)", "1.35 (release)",
    "1.36 (release)", "1.37 (release)",  "1.38 (release)", "1.39 (release)", "1.40 (release)", "1.41 (release)",
    "1.42 (release)", "1.43 (release)",  "1.44 (release)", "1.45 (release)", "2.24",           "2.25",
    "1.46 (release)", "2.295 (release)", "2.900 (alpha)",  "2.906 (alpha)",  "2.909 (alpha)",  "2.911 (alpha)",
    "2.923 (alpha)",  "2.924 (alpha)",   "2.925 (alpha)",  "3.0 (release)",  "3.1 (release)",  "3.31 (release)",
    "3.35 (release)", "3.46 (release)"};

bool isDivider(char c) { return c == '/' || c == '\\'; }

// Empty parts are dropped, so "//Fire/Small\\" gives Fire and Small. The leading double divider is
// lost here, which is why walk() tests for it separately.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (isDivider(c)) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Offset 0 means that the file lacks the section, and the target then keeps its value. Each
// section gets a reader of its own, placed from the start of the file, so sections don't depend on
// where the previous one ended.
template <typename T>
void readSection(const std::vector<uint8_t>& bytes, uint32_t offset, T&& read) {
    if (offset == 0)
        return;
    ByteReader reader(bytes.data(), bytes.size());
    reader.seek(offset);
    read(reader);
}

}  // namespace

// Compares the text as a whole: "2.24" is accepted, but "1.18" without its suffix is not.
bool isAcceptedVersion(const std::string& text) {
    return std::find(std::begin(ACCEPTED_VERSIONS), std::end(ACCEPTED_VERSIONS), text) != std::end(ACCEPTED_VERSIONS);
}

const char* shapeName(uint32_t id) {
    static const char* NAMES[] = {"Point", "Line", "Circle", "Elipse", "Square", "Rectangle", "Image", "Text", "Model"};
    // id is unsigned, so one comparison covers the range: 4 gives "Square", and 9 or more gives an
    // empty string and not a null pointer.
    return id < 9 ? NAMES[id] : "";
}

int ParticleFile::open(std::vector<uint8_t> bytes, bool fromMemory,
                       const std::function<const SharedSections*(uint32_t)>& shared) {
    bytes_ = std::move(bytes);
    try {
        ByteReader reader(bytes_.data(), bytes_.size());
        transfer(reader, header_);
        if (header_.version.empty())
            return MAGIC_ERROR;
        if (!header_.versionAccepted || header_.magic != Magic::CURRENT || header_.catalogueOffset == 0)
            return MAGIC_UNKNOWN;

        readSection(bytes_, header_.catalogueOffset, [&](ByteReader& r) { transferFolder(r, root_, 0); });
        // The chain points into root_, so the tree has to stay in place and unchanged for as long
        // as the chain is used.
        folderChain_ = {&root_};
        if (fromMemory) {
            readSection(bytes_, header_.physicsOffset, [&](ByteReader& r) { transferVector(r, physics_, 8); });
            readSection(bytes_, header_.camerasOffset, [&](ByteReader& r) { transferVector(r, cameraOffsets_, 4); });
        }
        readSection(bytes_, header_.pictureListsOffset, [&](ByteReader& r) { transferPictureLists(r, pictureLists_); });
        if (!header_.atlases.empty())
            pictureLists_.clear();  // particle types take their images from the atlases

        // When the caller already knows sections for this identity, the four reads below are left
        // out. shared is called without a test, so it must hold a function.
        const SharedSections* known = shared(identity());
        if (!known) {
            SharedSections own;
            readSection(bytes_, header_.materialsOffset, [&](ByteReader& r) {
                MaterialSection section;
                transfer(r, section);
                own.materials = std::move(section.materials);
            });
            readSection(bytes_, header_.meshesOffset, [&](ByteReader& r) { transferMeshes(r, own.meshes); });
            readSection(bytes_, header_.backgroundPicturesOffset,
                        [&](ByteReader& r) { transferPictureLists(r, own.backgroundPictures); });
            readSection(bytes_, header_.meshBackgroundOffset,
                        [&](ByteReader& r) { transferVector(r, own.meshBackground, 4); });
            // Stored only once all four sections are read; a FormatError on the way leaves
            // ownSections_ as it was.
            ownSections_ = std::move(own);
        }
        readSection(bytes_, header_.shaderFoldersOffset, [&](ByteReader& r) {
            // Both folders lie one after the other behind a single offset, so they must share one
            // reader.
            transferShaderFolder(r, shaderFolders_[0]);
            transferShaderFolder(r, shaderFolders_[1]);
        });
        readSection(bytes_, header_.modelPictureListsOffset,
                    [&](ByteReader& r) { transferPictureLists(r, modelPictureLists_); });
    } catch (const FormatError&) {
        return MAGIC_UNKNOWN;
    }
    return MAGIC_SUCCESS;
}

// Follows path from the end of chain, or from the root if it begins with two dividers, and changes
// chain as it goes, even when it then fails. Callers therefore pass a copy. With no parts left to
// follow, the result is the folder at the end of the chain.
bool ParticleFile::walk(const std::string& path, std::vector<const CatalogueEntry*>& chain, bool wantFolder,
                        const CatalogueEntry** found) const {
    if (path.size() >= 2 && isDivider(path[0]) && isDivider(path[1]))
        chain = {&root_};
    std::vector<std::string> parts = splitPath(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        bool last = i + 1 == parts.size();
        if (name == "..") {
            // The root is never removed, so ".." at the top has no effect and chain.back() stays
            // valid.
            if (chain.size() > 1)
                chain.pop_back();
            continue;
        }
        const CatalogueEntry* folder = chain.back();
        const CatalogueEntry* next = nullptr;
        for (const auto& child : folder->children) {
            // An entry that isn't a folder matches only as the last part, and only if the caller
            // accepts one. For "A/B", A must be a folder, and an emitter of that name is passed
            // over.
            if (child.name == name && (child.isFolder || (last && !wantFolder))) {
                next = &child;
                break;
            }
        }
        if (!next)
            return false;
        if (next->isFolder) {
            chain.push_back(next);
        } else {
            *found = next;
            return true;
        }
    }
    *found = chain.back();
    return true;
}

bool ParticleFile::setCurrentFolder(const std::string& path) {
    std::vector<const CatalogueEntry*> chain = folderChain_;
    const CatalogueEntry* found = nullptr;
    if (!walk(path, chain, true, &found))
        return false;
    // The copy replaces the current chain only after the whole path was found, so a bad path
    // leaves the current folder as it was.
    folderChain_ = std::move(chain);
    return true;
}

const CatalogueEntry* ParticleFile::resolve(const std::string& path, std::string* fullPath) const {
    std::vector<const CatalogueEntry*> chain = folderChain_;
    const CatalogueEntry* found = nullptr;
    // An empty path and the root itself count as not found, and fullPath is then left untouched.
    // The returned pointer refers into the tree this object owns.
    if (path.empty() || !walk(path, chain, false, &found) || found == &root_)
        return nullptr;
    if (fullPath) {
        std::string text = "//";
        for (size_t i = 1; i < chain.size(); ++i) {
            // A folder that was found is itself the last link of the chain, while an emitter isn't
            // in it. Stopping here keeps the folder's name from appearing twice: folder A gives
            // "//A", and emitter Fire inside it "//A/Fire".
            if (chain[i] == found)
                break;
            text += chain[i]->name + "/";
        }
        *fullPath = text + found->name;
    }
    return found;
}

// Parses the object anew on every call. Unlike open(), it lets a FormatError reach the caller.
ParticleSystemObject ParticleFile::readParticleSystem(uint32_t offset, const StageCountLookup& lookup) const {
    ParticleSystemObject object;
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.seek(offset);
    transfer(reader, object, lookup, 0);
    return object;
}

FolderObject ParticleFile::readFolderObject(uint32_t offset, const StageCountLookup& lookup) const {
    FolderObject object;
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.seek(offset);
    transfer(reader, object, lookup, 0);
    return object;
}

// Keeps nothing of the object; the caller learns only whether it could be read to its end, as a
// FormatError passes through.
void ParticleFile::readGraphicObject(uint32_t offset, int32_t kind, const StageCountLookup& lookup) const {
    ByteReader reader(bytes_.data(), bytes_.size());
    reader.seek(offset);
    transferGraphicObject(reader, kind, lookup, 0);
}

}  // namespace Platform::ParticleKit
