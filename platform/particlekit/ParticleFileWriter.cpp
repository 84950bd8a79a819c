/*
 * Lays the records out in one growing buffer: room for the header, the objects, the catalogue,
 * then the sections that have content. Start positions are noted in the records on the way.
 * Objects precede the catalogue so that their offsets are known when it is written, and the header
 * goes in last, over the room kept for it.
 */
#include "platform/particlekit/ParticleFileWriter.h"

namespace Platform::ParticleKit {
namespace {

// The stage count each material identity of the file stores frames for.
StageCountLookup lookupOf(const std::vector<FileMaterial>& materials) {
    // The vector is captured by reference and has to outlive the lookup.
    return [&materials](uint32_t identity) -> int32_t {
        for (const auto& m : materials)
            if (m.identity == identity) {
                int32_t n = 0;
                for (const auto& t : m.timeline.tracks)
                    n += t.kind == TrackKind::MATERIAL ? 1 : 0;
                return n;
            }
        // An unknown identity gives -1, while a known material without material tracks gives 0.
        return -1;
    };
}

void writeObjects(ByteWriter& out, CatalogueEntry& entry, const StageCountLookup& lookup) {
    if (entry.object) {
        entry.objectOffset = uint32_t(out.position());
        transfer(out, *entry.object, lookup, 0);
    } else if (entry.folderObject) {
        entry.objectOffset = uint32_t(out.position());
        transfer(out, *entry.folderObject, lookup, 0);
    }
    for (auto& nested : entry.nested)
        writeObjects(out, nested, lookup);
    for (auto& child : entry.children)
        writeObjects(out, child, lookup);
}

}  // namespace

std::vector<uint8_t> writeParticleFile(ParticleFileContents contents) {
    FileHeader& header = contents.header;
    // Set before measuring, so that both transfers of the header see the same form.
    header.physicsForm = !contents.physics.empty();
    // The header's size does not depend on the offsets it holds: measure it first.
    ByteWriter measure;
    transfer(measure, header);

    ByteWriter out;
    // With the header's room already taken, positions in the buffer are file offsets as they
    // stand.
    out.data().resize(measure.position());
    StageCountLookup lookup = lookupOf(contents.materials);
    writeObjects(out, contents.root, lookup);
    header.catalogueOffset = uint32_t(out.position());
    transferFolder(out, contents.root, 0);
    if (header.physicsForm) {
        header.physicsOffset = uint32_t(out.position());
        transferVector(out, contents.physics, 8);
    }
    if (!contents.pictureLists.empty()) {
        header.pictureListsOffset = uint32_t(out.position());
        transferPictureLists(out, contents.pictureLists);
    }
    if (!contents.materials.empty()) {
        header.materialsOffset = uint32_t(out.position());
        MaterialSection section{0, contents.materials};
        transfer(out, section);
    }
    ByteWriter front;
    transfer(front, header);
    std::copy(front.data().begin(), front.data().end(), out.data().begin());
    return std::move(out.data());
}

}  // namespace Platform::ParticleKit
