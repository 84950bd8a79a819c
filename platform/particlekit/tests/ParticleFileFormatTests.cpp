// The container of particle files: value encoding, header forms and the open
// codes, the catalogue's forms, and reads bounded by the data.
#include <gtest/gtest.h>

#include "ParticleFixtures.h"

using namespace ParticleFixtures;

namespace {

std::vector<uint8_t> headerOnly(uint32_t magic, const std::string& version) {
    ByteWriter w;
    w.u32(magic);
    w.str(version);
    return w.data();
}

FileHeader readHeader(const std::vector<uint8_t>& bytes) {
    FileHeader h;
    ByteReader r(bytes.data(), bytes.size());
    transfer(r, h);
    return h;
}

}  // namespace

TEST(ParticleByteStream, StringLengthsAndZeroBytes) {
    ByteWriter w;
    w.str(std::string(254, 'a'));
    w.str(std::string(255, 'b'));
    EXPECT_EQ(w.data()[0], 254);
    EXPECT_EQ(w.data()[255], 255);  // 255 announces a u16 length
    EXPECT_EQ(w.data()[256], 255);
    EXPECT_EQ(w.data()[257], 0);
    std::string a, b;
    ByteReader r(w.data().data(), w.data().size());
    r.str(a);
    r.str(b);
    EXPECT_EQ(a.size(), 254u);
    EXPECT_EQ(b, std::string(255, 'b'));
    EXPECT_EQ(r.remaining(), 0u);

    std::vector<uint8_t> zeroInside{5, 'a', 'b', 0, 'c', 'd', 7};
    ByteReader z(zeroInside.data(), zeroInside.size());
    std::string text;
    z.str(text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(z.remaining(), 1u);  // the whole stored length was consumed
}

TEST(ParticleByteStream, ReadsNeverPassTheEnd) {
    std::vector<uint8_t> three{1, 2, 3};
    ByteReader r(three.data(), three.size());
    uint32_t v = 0;
    EXPECT_THROW(r.u32(v), FormatError);
    std::vector<uint8_t> longString{200, 'x'};
    ByteReader s(longString.data(), longString.size());
    std::string text;
    EXPECT_THROW(s.str(text), FormatError);
    // A count that the bytes left cannot hold is refused before anything is made for it.
    std::vector<uint8_t> count{0xFF, 0xFF, 0xFF, 0x7F};
    ByteReader c(count.data(), count.size());
    int32_t n = 0;
    EXPECT_THROW(c.count(n, 1), FormatError);
    std::vector<uint8_t> negative{0xFF, 0xFF, 0xFF, 0xFF};
    ByteReader neg(negative.data(), negative.size());
    EXPECT_THROW(neg.count(n, 1), FormatError);
}

class ParticleFileOpen : public KitTest {};

TEST_F(ParticleFileOpen, CodesForMagicVersionAndCatalogue) {
    struct Case {
        std::vector<uint8_t> bytes;
        int expected;
        const char* what;
    };
    auto noCatalogue = [] {
        ParticleFileContents c;
        ByteWriter w;
        transfer(w, c.header);  // catalogue offset 0
        return w.data();
    }();
    const Case cases[] = {
        {headerOnly(0x12345678, "3.46 (release)"), MAGIC_ERROR, "wrong magic"},
        {headerOnly(Magic::CURRENT, ""), MAGIC_ERROR, "empty version text"},
        {headerOnly(Magic::OLDER, "3.46 (release)"), MAGIC_UNKNOWN, "older magic"},
        {headerOnly(Magic::CURRENT, "1.17 (release)"), MAGIC_UNKNOWN, "version before the accepted ones"},
        {headerOnly(Magic::CURRENT, "3.47 (release)"), MAGIC_UNKNOWN, "unknown version"},
        {noCatalogue, MAGIC_UNKNOWN, "no catalogue"},
        {{}, MAGIC_UNKNOWN, "no bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openBytes(c.bytes), c.expected) << c.what;

    for (const char* version : {"1.18 (release)", "2.24", "3.46 (release)"}) {
        auto contents = sampleContents();
        contents.header.version = version;
        HM_FILE file = openBytes(writeParticleFile(contents));
        EXPECT_GT(file, 0) << version;
        Magic_CloseFile(file);
    }
}

TEST_F(ParticleFileOpen, EveryPrefixOfAFileFailsCleanly) {
    auto bytes = sampleFile();
    for (size_t size = 0; size < bytes.size(); ++size) {
        // A fresh context each time: one that holds the file's identity skips its materials.
        HM_CONTEXT fresh = Magic_CreateContext();
        Magic_SelectContext(fresh);
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
        EXPECT_LT(openBytes(prefix), 0) << size;
        Magic_DestroyContext(fresh);
    }
    Magic_SelectContext(context);
    HM_FILE whole = openBytes(bytes);
    EXPECT_GT(whole, 0);
    // With the identity held, a file cut in its material section still opens and loads.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 10);
    HM_FILE shared = openBytes(cut);
    ASSERT_GT(shared, 0);
    HM_EMITTER emitter = Magic_LoadEmitter(shared, "//effects/sparks");
    EXPECT_GT(emitter, 0);
    Magic_UnloadEmitter(emitter);
    Magic_CloseFile(shared);
    Magic_CloseFile(whole);
}

TEST(ParticleFileHeader, RevisionGatesAndMarkers) {
    // Revision 6 with identity 0: cameras offset, a kit setting and the identity follow.
    ByteWriter w;
    w.u32(Magic::CURRENT);
    w.str("3.0 (release)");
    w.u32(6);    // revision
    w.b(true);   // first flag
    w.b(false);  // textures present
    w.i32(0);    // kit setting
    w.u32(100);  // catalogue
    w.u32(5);    // identity part 1
    w.u32(Markers::PHYSICS_PRESENT);
    w.u32(300);        // physics
    w.u32(400);        // picture lists
    w.u32(9);          // identity part 2 (no offsets of revisions 7 to 9)
    w.b(true);         // third flag
    w.str("atlases");  // atlas folder
    w.i32(1);
    w.str("a.png");
    w.i32(8);
    w.i32(4);
    w.b(true);  // fourth flag
    w.u32(0);   // identity 0: the longer form
    w.u32(500);
    w.i32(3);
    w.u32(0xABCD);
    FileHeader h = readHeader(w.data());
    EXPECT_TRUE(h.physicsForm);
    EXPECT_EQ(h.physicsOffset, 300u);
    EXPECT_EQ(h.pictureListsOffset, 400u);
    EXPECT_EQ(h.materialsOffset, 0u);
    EXPECT_EQ(h.identityPart2, 9u);
    EXPECT_FALSE(h.texturesPresent);
    EXPECT_TRUE(h.thirdFlag);
    ASSERT_EQ(h.atlases.size(), 1u);
    EXPECT_EQ(h.atlases[0].fileName, "a.png");
    EXPECT_EQ(h.atlases[0].size.width, 8);
    EXPECT_EQ(h.camerasOffset, 500u);
    EXPECT_EQ(h.identity(), 0xABCDu);

    // Revisions 7 and 8 add the material and background offsets; only 9 the model pictures.
    for (uint32_t revision : {7u, 8u, 9u}) {
        ByteWriter r;
        r.u32(Magic::CURRENT);
        r.str("3.46 (release)");
        r.u32(revision);
        r.b(true);
        r.b(true);
        r.i32(0);
        r.u32(100);  // catalogue
        r.u32(1);
        r.u32(200);  // picture lists
        for (uint32_t offset : {301u, 302u, 303u})
            r.u32(offset);
        if (revision >= 8) {
            r.u32(401);
            r.u32(402);
        }
        if (revision >= 9)
            r.u32(501);
        r.u32(2);    // identity part 2
        r.b(false);  // third flag
        r.str("");   // atlas folder
        r.i32(0);    // no atlases
        r.b(false);  // fourth flag
        r.u32(77);   // file identity
        FileHeader h = readHeader(r.data());
        EXPECT_EQ(h.materialsOffset, 301u) << revision;
        EXPECT_EQ(h.meshesOffset, 303u) << revision;
        EXPECT_EQ(h.backgroundPicturesOffset, revision >= 8 ? 401u : 0u) << revision;
        EXPECT_EQ(h.modelPictureListsOffset, revision >= 9 ? 501u : 0u) << revision;
        EXPECT_EQ(h.identityPart2, 2u) << revision;
        EXPECT_EQ(h.identity(), 77u) << revision;
    }

    // Revision 0: no third flag, atlases or identity; the identity is the sum of four fields.
    ByteWriter old;
    old.u32(Magic::CURRENT);
    old.str("1.18 (release)");
    old.u32(0);
    old.b(true);
    old.b(true);
    old.i32(0);
    old.u32(0xFFFFFFF0);
    old.u32(0x10);
    old.u32(7);  // picture lists, not the marker
    old.u32(3);
    FileHeader o = readHeader(old.data());
    EXPECT_FALSE(o.physicsForm);
    EXPECT_EQ(o.pictureListsOffset, 7u);
    EXPECT_EQ(o.identity(), 0xFFFFFFF0u + 0x10 + 7 + 3);  // wraps
}

TEST(ParticleCatalogue, FolderFormsRoundTripAndTheMarkerIsNotACount) {
    CatalogueEntry root = folderEntry("", {});
    root.children = {emitterEntry("a", {}), folderEntry("f", {emitterEntry("b", {})}, true)};
    root.children[0].object.reset();
    root.children[1].children[0].object.reset();
    root.children[1].cameraPresent = 1;
    root.children[1].cameraIdentity = 42;
    CatalogueEntry plain;
    plain.name = "old";
    plain.isFolder = true;  // the older form: the count itself
    plain.children = {emitterEntry("c", {})};
    plain.children[0].newerForm = false;
    plain.children[0].object.reset();
    root.children.push_back(plain);

    ByteWriter w;
    transferFolder(w, root, 0);
    CatalogueEntry back;
    ByteReader r(w.data().data(), w.data().size());
    transferFolder(r, back, 0);
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(back.children.size(), 3u);
    EXPECT_FALSE(back.children[0].isFolder);
    EXPECT_EQ(back.children[0].revision, 2);
    const auto& f = back.children[1];
    EXPECT_TRUE(f.isFolder);
    EXPECT_TRUE(f.loadsAsOneEmitter);
    EXPECT_EQ(f.cameraIdentity, 42u);
    ASSERT_EQ(f.children.size(), 1u);
    EXPECT_EQ(f.children[0].name, "b");
    const auto& o = back.children[2];
    EXPECT_FALSE(o.folderForm);
    EXPECT_FALSE(o.loadsAsOneEmitter);
    EXPECT_EQ(o.cameraIdentity, NO_CAMERA);
    EXPECT_EQ(o.children[0].kind, ObjectKind::PARTICLE_SYSTEM);
    EXPECT_EQ(o.children[0].revision, 0);
}

TEST(ParticleCatalogue, NestingDeeperThanTheLimitIsRefused) {
    auto nested = [](int depth) {
        ByteWriter w;
        for (int i = 0; i < depth; ++i) {
            w.str("f");
            w.u32(0);    // offset: the older form of an entry
            w.i32(1);    // one child
            w.b(false);  // a folder
        }
        w.str("leaf");
        w.u32(0);
        w.i32(0);
        return w.data();
    };
    for (int depth : {Limits::MAX_DEPTH, Limits::MAX_DEPTH + 1}) {
        auto bytes = nested(depth);
        CatalogueEntry root;
        ByteReader r(bytes.data(), bytes.size());
        if (depth <= Limits::MAX_DEPTH)
            EXPECT_NO_THROW(transferFolder(r, root, 0));
        else
            EXPECT_THROW(transferFolder(r, root, 0), FormatError);
    }
}

TEST(ParticleEmbeddedFile, NewerFormsCarryRevisionFieldsAndTheCheckRecord) {
    EmbeddedFile f;
    f.name = "spark.png";
    f.secondName = "s";
    f.newerForm = true;
    f.revision = 5;
    f.sourceName = "source.psd";
    f.data = {1, 2, 3, 4, 5};
    f.size = {4, 2};
    ByteWriter w;
    transfer(w, f);
    EmbeddedFile back;
    ByteReader r(w.data().data(), w.data().size());
    transfer(r, back);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(back.data, f.data);
    EXPECT_EQ(back.revision, 5u);
    EXPECT_EQ(back.sourceName, "source.psd");
    EXPECT_EQ(back.size.width, 4);

    // A check record with more than nine values: the further ones are skipped.
    ByteWriter old;
    old.str("a");
    old.str("");
    old.u32(2);
    old.u8(7);
    old.u8(8);
    old.i32(11);
    for (int i = 0; i < 12; ++i)
        old.u32(i);
    old.u8(0xEE);
    EmbeddedFile o;
    ByteReader ro(old.data().data(), old.data().size());
    transfer(ro, o);
    EXPECT_EQ(o.data, (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(ro.remaining(), 1u);
}
