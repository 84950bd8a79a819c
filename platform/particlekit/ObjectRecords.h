/*
 * Lays out the stored records once, as templates over IO, so that one sequence of calls serves
 * both reading and writing; steps that belong to one direction test IO::READING. The order of
 * calls is the byte layout, and a record's revision comes ahead of the fields it switches on or
 * off. A particle system runs from its header through its particle types and emitter curves to the
 * item extension, which can hold further systems, and folders nest in the same way with a depth
 * passed down. Values the structs have room for are kept, while the rest are stepped through only
 * to reach the next field.
 */
#pragma once
// The stored objects a catalogue entry points to: particle systems with their
// particle types, the image, text, model, obstacle, wind and camera objects,
// and the folder object of a folder that loads as one emitter.

#include <functional>

#include "platform/particlekit/CurveRecords.h"

namespace Platform::ParticleKit {

// Finds the number of texture stages of a file material by identity (-1: none such).
using StageCountLookup = std::function<int32_t(uint32_t materialIdentity)>;

struct ItemHeader {
    bool newerForm = false;
    uint32_t revision = 0;
    std::string name;
};

// The first word is either the revision itself or Markers::EXTENDED, which puts three more words
// and then the real revision behind it. Revision 18 in the older form is simply the word 18.
// newerForm remembers which layout was met, so writing the header again gives the same one.
template <typename IO>
void transfer(IO& io, ItemHeader& h) {
    uint32_t first = h.newerForm ? Markers::EXTENDED : h.revision;
    io.u32(first);
    h.newerForm = first == Markers::EXTENDED;
    if (h.newerForm) {
        skipU32(io, 3);
        io.u32(h.revision);
    } else {
        h.revision = first;
    }
    io.str(h.name);
    skipBool(io);
}

// --- Small records the kit reads past ---

template <typename IO>
void transferSettingsBlock(IO& io) {
    skipBool(io);
    int32_t valueOrMarker = 0;
    io.i32(valueOrMarker);
    // The marker takes the place of the plain value and brings three extra fields with it. The
    // fields after the branch are common to both forms.
    if (valueOrMarker == Markers::FOLDER_FORM) {
        skipU32(io);
        skipBool(io);
        skipI32(io);
    }
    skipI32(io);
    skipU32(io, 2);
}

template <typename IO>
void transferTailSettings(IO& io) {
    skipI32(io);
    skipBool(io);
    skipF32(io);
    skipI32(io, 6);
    skipBool(io);
}

template <typename IO>
void transferVideoBlock(IO& io) {
    skipStr(io, 2);
    skipI32(io, 2);
    skipU32(io, 4);
    skipI32(io);
    skipStr(io);
}

template <typename IO>
void transferTrailRecord(IO& io) {
    skipI32(io, 2);
    skipF32(io);
    skipI32(io);
    skipF32(io, 2);
    skipBool(io, 3);
    skipF32(io, 5);
    skipBool(io);
}

template <typename IO>
void transferOptionalCurve(IO& io) {
    bool present = false;
    io.b(present);
    (void)present;
}

// The local revision starts at 0, so writing gives the short form without the optional curves,
// while reading follows whatever revision the file holds.
template <typename IO>
void transferMeta(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    skipStr(io);
    skipI32(io);
    skipBool(io);
    skipI32(io);
    skipF32(io);
    skipStr(io);
    if (revision >= 1) {
        // Three optional curves follow, each of a different type behind its own flag. The integer
        // after a curve is stored only when that curve is, so it has to stay inside the branch.
        bool present = false;
        io.b(present);
        if (present) {
            MinMaxCurve c;
            transfer(io, c);
            skipI32(io);
        }
        present = false;
        io.b(present);
        if (present) {
            IntervalCurve c;
            transfer(io, c);
            skipI32(io);
        }
        present = false;
        io.b(present);
        if (present) {
            Curve c;
            transfer(io, c);
            skipI32(io);
        }
    }
}

template <typename IO>
void transferMetaList(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    if (revision >= 1)
        skipI32(io);
    int32_t n = 0;
    io.count(n, 20);
    for (int32_t i = 0; i < n; ++i)
        transferMeta(io);
}

template <typename IO>
void transferTreePath(IO& io) {
    skipI32(io);
    skipU32(io);
    skipI32(io);
    skipStr(io);
    int32_t n = 0;
    // The count covers only the strings after the fixed one: with n = 3, four strings are passed
    // in all.
    io.count(n, 1);
    skipStr(io, n);
}

template <typename IO>
void transferEvent(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    skipBool(io);
    skipI32(io);
    for (int i = 0; i < 3; ++i)
        transferTreePath(io);
    skipI32(io);
    skipF32(io, 2);
    skipI32(io, 2);
    skipF32(io, 2);
    transferTreePath(io);
    skipI32(io);
    // Revision tests add up: an event of revision 2 has both this counted list of flag and float
    // pairs and the closing flag, and one of revision 1 has only the list.
    if (revision >= 1) {
        int32_t n = 0;
        io.count(n, 5);
        for (int32_t i = 0; i < n; ++i) {
            skipBool(io);
            skipF32(io);
        }
    }
    if (revision >= 2)
        skipBool(io);
}

template <typename IO>
void transferEventList(IO& io) {
    skipI32(io, 2);
    int32_t n = 0;
    io.count(n, 60);
    for (int32_t i = 0; i < n; ++i)
        transferEvent(io);
}

template <typename IO>
void transferPhysicsRadius(IO& io) {
    skipI32(io);
    skipF32(io);
    skipI32(io);
    skipBool(io);
    skipI32(io);
    skipF32(io);
    skipI32(io, 3);
    skipF32(io, 3);
    skipI32(io);
}

template <typename IO>
void transferBeamProperties(IO& io) {
    skipI32(io);
    skipBool(io);
    skipI32(io);
    skipF32(io);
    skipI32(io);
    skipBool(io);
    skipI32(io);
    skipBool(io);
    skipU32(io);
    skipI32(io, 3);
    skipF32(io);
    skipI32(io);
    skipBool(io);
    skipF32(io, 2);
    skipBool(io, 5);
    skipF32(io);
    skipBool(io, 2);
    skipI32(io);
    skipF32(io, 4);
}

// The flags added by revisions 1 and 2 lie between older fields and not at the end, so the
// position of each test matters as much as its condition.
template <typename IO>
void transferBeamConfiguration(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    skipI32(io);
    skipBool(io);
    if (revision >= 1)
        skipBool(io);
    skipBool(io);
    skipI32(io);
    skipBool(io);
    if (revision >= 2)
        skipBool(io);
    skipI32(io, 2);
    skipBool(io);
    skipI32(io);
    skipF32(io);
    skipBool(io);
}

template <typename IO>
void transferColourFormats(IO& io) {
    int32_t n = 0;
    io.count(n, 13);
    for (int32_t i = 0; i < n; ++i) {
        skipI32(io);
        // Each format has its own blend count. With 0 blends the entry still has its leading
        // integer and its five closing flags.
        int32_t blends = 0;
        io.count(blends, 25);
        for (int32_t b = 0; b < blends; ++b) {
            skipI32(io);
            skipBool(io);
            skipI32(io, 5);
        }
        skipBool(io, 5);
    }
}

// A mesh model: its vertex positions.
template <typename IO>
void transferMeshModel(IO& io) {
    int32_t n = 0;
    io.count(n, 12);
    // Three floats for each vertex: 4 vertices take 12 floats.
    skipF32(io, 3 * n);
}

template <typename IO>
void transferMeshList(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    skipU32(io);
    int32_t n = 0;
    io.count(n, 16);
    for (int32_t i = 0; i < n; ++i) {
        EmbeddedFile dropped;
        transfer(io, dropped);
        skipI32(io);
        bool ownModel = false;
        io.b(ownModel);
        // An entry either has its own model, which may still be absent behind hasModel, or gives
        // the index of the entry whose model it shares.
        if (ownModel) {
            bool hasModel = false;
            io.b(hasModel);
            if (hasModel)
                transferMeshModel(io);
        } else {
            int32_t shared = 0;
            io.i32(shared);
            // The index is compared with the list length and not with i, so an entry may point to
            // a later one. In a list of 3, indices 0 to 2 pass, and -1 or 3 throws.
            if (shared < 0 || shared >= n)
                throw FormatError("mesh entry shares a model outside its list");
        }
        skipI32(io);
    }
    if (revision >= 1)
        skipI32(io);
    int32_t pairs = 0;
    io.count(pairs, 8);
    // pairs counts couples of integers, so 5 pairs take 10 integers.
    skipI32(io, 2 * pairs);
    skipI32(io, 4);
}

// Which material a particle type draws with: one carried inline, or one of the file's
// materials by identity.
struct MaterialLink {
    int32_t revision = 1;
    bool hasMaterial = false;
    FileMaterial material;            // link revision 1 and above
    MaterialPictureData singleTrack;  // below revision 1
    // Transferred with or without an inline material; stageCountOf uses it only when there is
    // none.
    uint32_t materialIdentity = 0;
};

template <typename IO>
void transfer(IO& io, MaterialLink& l) {
    io.i32(l.revision);
    io.b(l.hasMaterial);
    if (l.hasMaterial) {
        // The link's own revision picks the form of the material, independently of the particle
        // type's revision. Only the member that was picked is filled; the other keeps its
        // defaults.
        if (l.revision >= 1)
            transfer(io, l.material);
        else
            transfer(io, l.singleTrack);
    }
    io.u32(l.materialIdentity);
    skipI32(io);
}

// --- Particle types ---

// One animation frame of a texture stage: its names and texture coordinates.
struct Frame {
    std::string name;
    std::string atlasName;  // the first extra name: the static atlas the frame lies in
    std::string secondExtraName;
    Size size;
    // The defaults span the full texture. Frames from type revisions below 3 are built without
    // stored coordinates and so keep them.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// One list per stage, because every stage stores its own frame count and the counts may differ.
struct StageFrames {
    std::vector<Frame> frames;
};

// What is kept of one particle type. The revision decides nearly the whole layout, so changing it
// on a loaded type changes which fields are written. From revision 3 on, stages must hold exactly
// as many lists as stageCountOf gives, or writing throws.
struct ParticleType {
    bool newerForm = false;
    // Stored only in the newer form. From revision 20 on, a nonzero value means that the physics
    // radius, event list and pivot fields are present.
    uint32_t markerValue = 0;
    uint32_t revision = 26;
    std::string name;
    MaterialLink link;
    // Frames, one list per stage of the type's material.
    bool frameNamesForm = false;
    std::vector<StageFrames> stages{StageFrames{}};
    // The parameters over the emitter's life: life, number, size, velocity, weight,
    // spin and motion randomness.
    std::array<MinMaxCurve, 7> parameters;
    // Over a particle's life: size, velocity, weight, spin, opacity, and one more.
    std::array<Curve, 6> overLife;
    EmitterShape shape;
};

// The number of stages the type's frames are stored for.
inline int32_t stageCountOf(const ParticleType& t, const StageCountLookup& lookup) {
    // The link is transferred only from revision 21 on, so older types have no material to count
    // stages by and get one.
    if (t.revision <= 20)
        return 1;
    // An inline material gives the answer without the lookup: three tracks mean three stages, and
    // a link below revision 1 always means one. An empty timeline gives 0, and then no frame lists
    // follow.
    if (t.link.hasMaterial)
        return t.link.revision >= 1 ? int32_t(t.link.material.timeline.tracks.size()) : 1;
    // An empty lookup and an unknown identity both give -1, which becomes one stage. A result of 0
    // is passed on as 0.
    int32_t n = lookup ? lookup(t.link.materialIdentity) : -1;
    return n < 0 ? 1 : n;
}

// The revision tests follow the stored order and not rising numbers: 8, 17, 12, 21, 14, 18.
// Sorting them would change the layout of every revision to which several apply.
template <typename IO>
void transferVisualSettings(IO& io, ParticleType& t) {
    uint32_t rev = t.revision;
    int32_t first = 0;
    io.i32(first);
    // -112 and -111 stand in the place of a plain value, and each announces its own set of extra
    // fields. The flag after the branch belongs to all three forms. The local starts at 0, so
    // writing takes the plain form.
    if (first == -112) {
        skipI32(io);
        skipBool(io, 3);
        skipI32(io);
    } else if (first == -111) {
        skipI32(io);
        skipBool(io);
    }
    skipBool(io);
    if (rev >= 8)
        skipBool(io);
    if (rev >= 17)
        skipBool(io);
    if (rev >= 12) {
        skipF32(io, 2);
        skipI32(io);
    }
    if (rev >= 21) {
        skipF32(io, 2);
        skipI32(io, 4);
    }
    if (rev >= 14)
        skipBool(io);
    if (rev >= 18) {
        int32_t valueOrMarker = 0;
        io.i32(valueOrMarker);
        if (valueOrMarker == Markers::LONG_SETTING) {
            skipBool(io);
            skipI32(io);
        }
        skipF32(io, 4);
    }
    if (rev >= 19)
        transferTrailRecord(io);
    if (rev >= 20) {
        transferMetaList(io);
        // Older-form types have had markerValue cleared by the time this runs, so they never take
        // this branch.
        if (t.markerValue != 0) {
            transferPhysicsRadius(io);
            transferEventList(io);
            skipI32(io, 6);  // pivot
        }
    }
    if (rev >= 21) {
        skipI32(io);
        transferBeamProperties(io);
        skipI32(io);
        skipBool(io);
    }
    if (rev >= 23) {
        bool hasPath = false;
        io.b(hasPath);
        // The path is read into a local only to get past it, since its length depends on its own
        // contents. Writing stores the flag as false and no path.
        if (hasPath) {
            KeyArray path;
            transfer(io, path, KeyKind::Position);
        }
        skipI32(io);  // trail body
        skipBool(io);
        skipI32(io);
        skipF32(io);
        skipI32(io);
        skipF32(io);
        skipI32(io);
        skipI32(io);  // trails
        skipF32(io, 4);
        transferBeamConfiguration(io);
        skipI32(io);
        transferColourFormats(io);
        skipF32(io, 2);
        skipI32(io, 2);
        skipBool(io, 2);
        if (rev >= 26) {
            skipF32(io, 4);
            skipI32(io);
            skipF32(io, 4);
        }
    }
}

template <typename IO>
void transferPictureData(IO& io, ParticleType& t, int32_t stageCount) {
    uint32_t rev = t.revision;
    // Revisions 0 to 2 store a single picture list in place of frames per stage. Reading turns it
    // into one stage, with the second name of each picture going to atlasName and secondExtraName
    // left empty.
    if (rev < 3) {
        PictureList first;
        transfer(io, first);
        if constexpr (IO::READING) {
            t.stages.assign(1, StageFrames{});
            for (auto& f : first.files)
                t.stages[0].frames.push_back(Frame{f.name, f.secondName, {}, f.size});
        }
        return;
    }
    bool hasLists = false;
    io.b(hasLists);
    // The file gives no stage count here, so the caller's number decides how many lists are read,
    // and a wrong one would misplace all that follows. Writing compares the numbers instead and
    // throws when they differ.
    if constexpr (IO::READING)
        t.stages.assign(size_t(std::max(stageCount, 0)), StageFrames{});
    else if (t.stages.size() != size_t(std::max(stageCount, 0)))
        throw FormatError("frames stored for another number of stages than the material has");
    int32_t firstCount = t.stages.empty() ? 0 : int32_t(t.stages[0].frames.size());
    // The slot of the first count can hold a marker, with the count right behind it. Six frames
    // are stored as 6, or as the marker and then 6. The marker appears once but adds the two extra
    // names to the frames of all stages.
    int32_t countOrMarker = t.frameNamesForm ? Markers::FRAME_NAMES_FORM : firstCount;
    io.i32(countOrMarker);
    t.frameNamesForm = countOrMarker == Markers::FRAME_NAMES_FORM;
    if (t.frameNamesForm)
        io.i32(firstCount);
    else
        firstCount = countOrMarker;
    for (size_t s = 0; s < t.stages.size(); ++s) {
        auto& frames = t.stages[s].frames;
        // The count of stage 0 was already transferred together with the marker, so only later
        // stages transfer theirs here.
        int32_t n = s == 0 ? firstCount : int32_t(frames.size());
        if (s != 0)
            io.i32(n);
        if constexpr (IO::READING) {
            // The count is tested before it sizes the vector. Writing needs neither step, as the
            // frames are already there.
            io.checkCount(n, 17);
            frames.assign(size_t(n), Frame{});
        }
        for (auto& f : frames) {
            io.str(f.name);
            if (t.frameNamesForm) {
                io.str(f.atlasName);
                io.str(f.secondExtraName);
            }
            if (rev >= 16) {
                transfer(io, f.size);
                skipRect(io);
            }
        }
        // A second pass over the same frames, because a stage stores all names and sizes first and
        // all coordinates after them. Two frames lie as name, name, coordinates, coordinates, so
        // the two loops can't be merged.
        for (auto& f : frames) {
            io.f32(f.u0);
            io.f32(f.v0);
            io.f32(f.u1);
            io.f32(f.v1);
            if (rev >= 6)
                skipI32(io, 2);
        }
        skipI32(io, 2);
        if (rev >= 13)
            skipF32(io, 2);
        if (hasLists) {
            PictureList list;
            transfer(io, list);
        }
    }
}

template <typename IO>
void transferParameterCurves(IO& io, ParticleType& t) {
    uint32_t rev = t.revision;
    Curve unused;
    transfer(io, unused);
    if (rev >= 25) {
        Curve second;
        transfer(io, second);
    }
    // The seven parameter curves have no count in the file; the array size is part of the layout,
    // as it is for overLife below.
    for (auto& c : t.parameters)
        transfer(io, c);
    IntervalCurve interval;
    transfer(io, interval);
    // Revisions 0 and 1 store a plain Curve in this place, and from() brings it into the interval
    // form that later revisions store directly.
    if (rev < 2) {
        Curve stored;
        transfer(io, stored);
        interval = IntervalCurve::from(std::move(stored));
    } else {
        transfer(io, interval);
    }
    MultiCurve multi;
    // One place with three stored forms: MultiCurve from revision 24, IntervalCurve for 17 to 23,
    // and Curve below that. A type of revision 10 reads a Curve and passes through both
    // conversions. The newest form is tested first, since revision 24 would also satisfy the test
    // for 17.
    if (rev >= 24) {
        transfer(io, multi);
    } else if (rev >= 17) {
        IntervalCurve stored;
        transfer(io, stored);
        multi = MultiCurve::from(std::move(stored));
    } else {
        Curve stored;
        transfer(io, stored);
        multi = MultiCurve::from(IntervalCurve::from(std::move(stored)));
    }
    for (auto& c : t.overLife)
        transfer(io, c);
    transfer(io, t.shape);
    for (int i = 0; i < 2; ++i) {
        IntervalCurve tail;
        transfer(io, tail);
    }
}

// Transfers a whole particle type. The order carries a dependency as well as the layout: the
// revision must be known before any other field, and the link before the frames.
template <typename IO>
void transfer(IO& io, ParticleType& t, const StageCountLookup& lookup) {
    uint32_t first = t.newerForm ? Markers::EXTENDED : t.revision;
    io.u32(first);
    t.newerForm = first == Markers::EXTENDED;
    if (t.newerForm) {
        io.u32(t.markerValue);
        io.u32(t.revision);
    } else {
        // The older form has no marker value, so it is cleared; otherwise an object used before
        // could carry over a nonzero one and switch on fields that aren't stored.
        t.markerValue = 0;
        t.revision = first;
    }
    uint32_t rev = t.revision;
    io.str(t.name);
    if (rev <= 6) {
        skipBool(io);
    } else {
        skipBool(io);
        // Revisions up to 6 store one flag here, 7 to 20 store two, and 21 on store one again.
        if (rev <= 20)
            skipBool(io);
    }
    skipF32(io);
    skipBool(io, 2);
    if (rev >= 5)
        skipBool(io);
    skipBool(io);
    if (rev <= 20) {
        skipBool(io, 2);
        if (rev >= 10)
            skipBool(io);
        skipBool(io);
        skipI32(io);
    } else {
        skipBool(io);
        skipF32(io, 2);
        skipBool(io, 2);
        transferMeshList(io);
        transfer(io, t.link);
    }
    skipBool(io, 5);
    skipI32(io, 3);
    skipPoint(io);
    skipBool(io);
    skipU32(io, 2);
    skipI32(io);
    if (rev >= 11)
        skipBool(io);
    if (rev >= 9)
        skipI32(io);
    if (rev >= 1)
        transferVisualSettings(io, t);
    // stageCountOf looks at t.link, so this has to come after the link is transferred above. Moved
    // ahead of it, the count would come from a default link.
    transferPictureData(io, t, stageCountOf(t, lookup));
    transferParameterCurves(io, t);
}

// --- Particle system objects and the item extension ---

struct ParticleSystemObject;

// Declared ahead because a system object and the item extension call each other: an extension can
// hold nested systems, and each of those from revision 16 on ends with an extension.
template <typename IO>
void transfer(IO& io, ParticleSystemObject& o, const StageCountLookup& lookup, int depth);

template <typename IO>
void transferItemExtension(IO& io, const StageCountLookup& lookup, int depth);

struct ParticleSystemObject {
    // A new object is written with the older header form at revision 18, which includes the item
    // extension.
    ItemHeader header{false, 18, {}};
    std::vector<ParticleType> types;
    std::array<Curve, 11> emitterCurves;
    EmitterShape shape;
    // Stored by revisions 9 to 13; the kit uses one more than a stored value above 2, at
    // most 4.
    int32_t frameCount = 1;
    // Field set by revisions 12 (as a flag) and 13 on; 3 unless the file says otherwise.
    int32_t depthSetting = 3;
};

template <typename IO>
void transfer(IO& io, ParticleSystemObject& o, const StageCountLookup& lookup, int depth) {
    // Tested before any field is transferred, since nested systems come back through here with a
    // depth one higher each time.
    checkDepth(depth);
    transfer(io, o.header);
    uint32_t rev = o.header.revision;
    skipStr(io);
    skipU32(io, 3);
    skipF32(io, 3);
    skipBool(io);
    skipU32(io);
    skipBool(io);
    skipU32(io);
    if (rev >= 4)
        transferSettingsBlock(io);
    {
        PictureList unused;
        transfer(io, unused);
    }
    skipI32(io, 4);
    int32_t valueOrMarker = 0;
    io.i32(valueOrMarker);
    // Both markers replace the plain value but differ in what follows: two integers for the long
    // one; an integer, a flag and an integer for the short one. Any other value has nothing behind
    // it.
    if (valueOrMarker == Markers::LONG_SETTING) {
        skipI32(io, 2);
    } else if (valueOrMarker == Markers::SHORT_SETTING) {
        skipI32(io);
        skipBool(io);
        skipI32(io);
    }
    if (rev >= 7)
        skipBool(io);
    if (rev >= 9) {
        skipI32(io);
        skipF32(io, 2);
    }
    if (rev >= 17)
        skipF32(io, 2);
    if (rev >= 9 && rev <= 13) {
        int32_t stored = o.frameCount;
        io.i32(stored);
        // A stored 2 stays 2, while 3 and 10 both become 4. Writing stores frameCount unchanged,
        // and a 4 written that way is read back as 4.
        if constexpr (IO::READING)
            o.frameCount = stored > 2 ? 4 : stored;  // one more than stored, at most 4
    }
    if (rev >= 9) {
        skipF32(io, 3);  // camera
        skipF32(io, 3);
    }
    if (rev >= 10) {
        skipF32(io, 5);
        skipF64(io);
        skipI32(io);
        skipF64(io);
        skipF32(io, 3);
        skipBool(io);
        for (int i = 0; i < 2; ++i) {
            TrackCommon track;
            transfer(io, track);
        }
    }
    // Revision 12 has only a flag: false sets 0, and true leaves the value the object already had,
    // which is 3 in a new one. A setting of 5 written at this revision is therefore read back as
    // 3.
    if (rev == 12) {
        bool keep = o.depthSetting != 0;
        io.b(keep);
        if (!keep)
            o.depthSetting = 0;
    }
    if (rev >= 13)
        io.i32(o.depthSetting);
    if (rev >= 15)
        transferTailSettings(io);
    skipPoint(io);
    skipRect(io);
    skipBool(io);
    skipI32(io);
    skipBool(io);
    if (rev >= 8)
        skipBool(io);
    skipF32(io, 2);
    skipI32(io, 2);
    skipF32(io, 2);
    if (rev >= 2)
        skipBool(io);
    if (rev >= 11)
        skipBool(io);
    if (rev >= 18)
        skipF32(io, 2);
    // The lambda hands the stage lookup on to each type, which needs it to know how many frame
    // lists follow.
    transferEach(io, o.types, 40, [&](ParticleType& t) { transfer(io, t, lookup); });
    for (auto& c : o.emitterCurves)
        transfer(io, c);
    for (int i = 0; i < 2; ++i) {
        IntervalCurve interval;
        transfer(io, interval);
    }
    transfer(io, o.shape);
    transferVideoBlock(io);
    if (rev >= 16)
        transferItemExtension(io, lookup, depth);
}

template <typename IO>
void transferItemExtension(IO& io, const StageCountLookup& lookup, int depth) {
    {
        EmbeddedFile unused;
        transfer(io, unused);
    }
    // As this starts at 0, a written extension is the shortest form, without levels of detail or
    // nested objects. The deeper branches therefore matter to reading.
    int32_t revision = 0;
    io.i32(revision);
    int32_t valueOrMarker = 0;
    io.i32(valueOrMarker);
    if (valueOrMarker == Markers::EXTENSION_FORM) {
        skipU32(io);
        skipBool(io);
        skipI32(io);
    }
    skipI32(io, 2);
    if (revision >= 1)
        transferMetaList(io);
    if (revision >= 2)
        skipI32(io, 3);
    if (revision >= 3) {
        skipI32(io, 2);  // bounding box
        skipF64(io);
        skipBool(io, 2);
        skipI32(io, 2);
        skipF32(io, 7);
        bool hasModel = false;
        io.b(hasModel);
        // The model has three optional parts, each behind its own flag: meshes, colour formats and
        // a material. part is cleared before each flag so that no answer carries over to the next.
        if (hasModel) {
            skipI32(io);
            bool part = false;
            io.b(part);
            if (part)
                transferMeshList(io);
            part = false;
            io.b(part);
            if (part)
                transferColourFormats(io);
            part = false;
            io.b(part);
            if (part) {
                FileMaterial material;
                transfer(io, material);
            }
        }
        skipI32(io);  // levels of detail
        int32_t levels = 0;
        io.count(levels, 16);
        skipI32(io);
        for (int32_t l = 0; l < levels; ++l) {
            skipI32(io);
            skipF32(io);
            skipI32(io);
            int32_t variants = 0;
            io.count(variants, 14);
            for (int32_t v = 0; v < variants; ++v) {
                skipI32(io);
                skipBool(io);
                skipF32(io);
                skipU32(io);
                bool hasObject = false;
                io.b(hasObject);
                if (hasObject) {
                    // The nested system is dropped after reading but must be parsed in full,
                    // because nothing here gives its length. The raised depth lets checkDepth see
                    // the nesting.
                    ParticleSystemObject nested;
                    transfer(io, nested, lookup, depth + 1);
                }
            }
        }
        skipBool(io);
        skipI32(io);
    }
    if (revision >= 4)
        skipBool(io);
}

// --- Image, text, model, obstacle, wind, camera and folder objects ---

template <typename IO>
void transferItemBase(IO& io) {
    int32_t revision = 0;
    io.i32(revision);
    skipPoint(io);
    skipRect(io);
    skipF32(io, 2);
    skipBool(io);
    skipI32(io);
    skipU32(io);
    skipI32(io, 4);
    if (revision >= 1)
        skipF32(io, 6);
    if (revision >= 2) {
        skipF32(io, 5);
        skipF64(io);
        skipI32(io);
        skipF64(io);
        skipF32(io, 3);
        for (int i = 0; i < 2; ++i) {
            TrackCommon track;
            transfer(io, track);
        }
    }
    // Revision 3 stores a flag here and 4 on an integer in its place; lower revisions store
    // neither. The equality test keeps the two from both being read.
    if (revision == 3)
        skipBool(io);
    else if (revision >= 4)
        skipI32(io);
    if (revision >= 5)
        transferTailSettings(io);
    if (revision >= 7)
        skipBool(io);
    transferSettingsBlock(io);
    PictureList pictures;
    transfer(io, pictures);
    if (revision >= 6) {
        // The rectangles have no count of their own and follow the picture list just read, so 3
        // pictures take 12 floats.
        for (size_t i = 0; i < pictures.files.size(); ++i)
            skipF32(io, 4);  // texture rectangles of the background pictures
    }
    transferVideoBlock(io);
}

namespace FolderChildKind {
// These numbers are stored in the file and are separate from ObjectKind: an image is 5 here but 2
// in the catalogue, where 2 here is an obstacle. The two sets must not be mixed when calling the
// functions below.
constexpr uint8_t PARTICLE_SYSTEM = 0;
constexpr uint8_t FOLDER = 1;
constexpr uint8_t OBSTACLE = 2;
constexpr uint8_t WIND = 3;
constexpr uint8_t CAMERA = 4;
constexpr uint8_t IMAGE = 5;
constexpr uint8_t VIDEO = 6;
constexpr uint8_t TEXT = 7;
constexpr uint8_t MODEL = 8;
}  // namespace FolderChildKind

// Image (kind 2), text (3) and model (4) objects of the catalogue.
template <typename IO>
void transferGraphicObject(IO& io, int32_t kind, const StageCountLookup& lookup, int depth) {
    checkDepth(depth);
    ItemHeader header;
    transfer(io, header);
    transferItemBase(io);
    transferItemExtension(io, lookup, depth);
    int32_t revision = 0;
    io.i32(revision);
    skipBool(io, 2);
    skipU32(io);
    skipF64(io, 2);
    skipF32(io);
    skipBool(io, 2);
    skipI32(io, 2);
    skipF32(io, 8);
    skipBool(io);
    if (revision >= 1)
        skipBool(io, 2);
    // kind is an ObjectKind value and comes from the caller, not from the record. An unknown one
    // throws only here, after the common fields have been passed.
    switch (kind) {
        case ObjectKind::IMAGE:
            skipI32(io, 2);
            skipI32(io, 2);  // size
            break;
        case ObjectKind::TEXT:
            skipI32(io);
            skipStr(io, 2);
            skipI32(io);
            skipBool(io, 2);
            skipU32(io);
            break;
        case ObjectKind::MODEL: skipI32(io, 2); break;
        default: throw FormatError("unknown object kind");
    }
}

// Obstacle, wind, camera and video objects: header, base and extension, then their own.
template <typename IO>
void transferSceneObject(IO& io, uint8_t kind, const StageCountLookup& lookup, int depth) {
    checkDepth(depth);
    ItemHeader header;
    transfer(io, header);
    transferItemBase(io);
    transferItemExtension(io, lookup, depth);
    // Takes FolderChildKind values as they are stored, unlike transferGraphicObject.
    switch (kind) {
        case FolderChildKind::OBSTACLE:
            skipI32(io, 2);
            skipBool(io);
            skipI32(io);
            break;
        case FolderChildKind::WIND:
            skipI32(io);
            skipBool(io);
            break;
        case FolderChildKind::CAMERA:
            skipI32(io);
            skipU32(io);
            skipF32(io, 2);
            skipBool(io);
            skipI32(io, 2);
            break;
        default:  // a video object has nothing of its own
            break;
    }
}

struct FolderObject {
    ItemHeader header;
    // Tells whether the child count was stored directly or behind a marker. Only the marker form
    // stores the revision and the two flags, so in the other form they keep the values they had.
    bool markerForm = false;
    uint32_t revision = 0;
    bool animated = false;
    bool secondFlag = false;
    // Children are written as empty particle systems; reading keeps their count.
    int32_t childCount = 0;
};

template <typename IO>
void transfer(IO& io, FolderObject& f, const StageCountLookup& lookup, int depth) {
    checkDepth(depth);
    transfer(io, f.header);
    int32_t countOrMarker = f.markerForm ? Markers::FOLDER_FORM : f.childCount;
    io.i32(countOrMarker);
    f.markerForm = countOrMarker == Markers::FOLDER_FORM;
    if (f.markerForm) {
        io.u32(f.revision);
        // Revision 2 stores the item base alone, 3 and 4 the base and the extension, and 5 on
        // neither, so the upper limit is as necessary as the lower one.
        if (f.revision >= 2 && f.revision <= 4) {
            transferItemBase(io);
            if (f.revision >= 3)
                transferItemExtension(io, lookup, depth);
        }
        io.b(f.animated);
        io.b(f.secondFlag);
        io.i32(f.childCount);
    } else {
        f.childCount = countOrMarker;
    }
    if constexpr (IO::READING)
        io.checkCount(f.childCount, 10);
    for (int32_t i = 0; i < f.childCount; ++i) {
        // Writing never changes this start value, so it always takes the particle system branch.
        // Reading replaces it with the stored kind.
        uint8_t kind = FolderChildKind::PARTICLE_SYSTEM;
        io.u8(kind);
        switch (kind) {
            case FolderChildKind::PARTICLE_SYSTEM: {
                ParticleSystemObject child;
                transfer(io, child, lookup, depth + 1);
                break;
            }
            case FolderChildKind::FOLDER: {
                FolderObject child;
                transfer(io, child, lookup, depth + 1);
                break;
            }
            // The child kind is translated to the matching ObjectKind, because the two number the
            // same objects differently.
            case FolderChildKind::IMAGE: transferGraphicObject(io, ObjectKind::IMAGE, lookup, depth + 1); break;
            case FolderChildKind::TEXT: transferGraphicObject(io, ObjectKind::TEXT, lookup, depth + 1); break;
            case FolderChildKind::MODEL: transferGraphicObject(io, ObjectKind::MODEL, lookup, depth + 1); break;
            case FolderChildKind::OBSTACLE:
            case FolderChildKind::WIND:
            case FolderChildKind::CAMERA:
            case FolderChildKind::VIDEO: transferSceneObject(io, kind, lookup, depth + 1); break;
            default: throw FormatError("unknown folder child kind");
        }
    }
}

}  // namespace Platform::ParticleKit
