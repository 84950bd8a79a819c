// glTF materials become clones of the base material with the glTF textures, samplers,
// colours, blend modes and defines; images of every channel count are expanded for
// upload; a texture loader gets each decoded image as its own record; and glTF assets
// tell GLB files by their header and instantiate through the importer.

#include <fstream>

#include <nlohmann/json.hpp>

#include "Src/Diorel/Primitives/GltfAsset.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Image/IO/tests/support/ImageFixtures.h"
#include "Src/Infrastructure/glTF/GltfMaterialsImport.h"
#include "Src/Infrastructure/glTF/tests/GltfImportTestSupport.h"
#include "Src/Infrastructure/glTF/tests/support/SkinnedModel.h"
#include "lns/LZCompressor.h"
#include "lns/ZFileSystem.h"

using namespace BV::Infrastructure::glTF;
using namespace BV::Infrastructure::glTF::Testing;
using namespace BV::Diorel::Primitives;
using BV::Infrastructure::ImportResult;

namespace {

// Collecting into a set drops order and repeats, so the comparisons below depend only on which
// defines the pass has.
std::set<std::string> definesOf(const Pass& pass) {
    std::set<std::string> out;
    for (const auto& d : pass.getDefines())
        out.insert(d.str());
    return out;
}

// at() throws when the pass lacks the parameter, so a misspelt or unset name fails the test
// instead of yielding a default. To show that a parameter is absent, count its key instead, as the
// masked material's check does.
template <typename T>
T parameter(const Pass& pass, const char* name) {
    return pass.getParameters().at(BV::PooledString(name))->getValue<T>();
}

using MaterialImport = ImportFixture;

TEST_F(MaterialImport, ClonesTheBaseWithDefinesColoursAndBlendModes) {
    // This define exists only on the base. It must be missing from the clone's defines and still
    // be on the base after the import, so it shows both that defines are replaced and that the
    // clone does not write through to its source.
    base->getPasses()[0]->setDefines({BV::PooledString("BASE_ONLY")});
    GltfBuilder b;
    tinygltf::Material opaque;
    opaque.name = "opaque";
    opaque.pbrMetallicRoughness.baseColorFactor = {1, 0, 0, 1};
    // The cutoff goes into both the typed member and the map of parsed values, so the two agree
    // whichever one is read.
    opaque.alphaCutoff = 0.3;
    opaque.additionalValues["alphaCutoff"].number_value = 0.3;
    tinygltf::Material masked;
    masked.name = "masked";
    masked.alphaMode = "MASK";
    masked.additionalValues["alphaMode"].string_value = "MASK";
    masked.values["baseColorFactor"].number_array = {1, 1};  // too short: ignored
    b.model.materials = {opaque, masked};
    tinygltf::Primitive colored;
    colored.attributes["POSITION"] = b.addVec3(triangleCorners());
    // Twelve floats read as VEC4 make three colours, one for each corner of the triangle.
    colored.attributes["COLOR_0"] = b.addFloats(std::vector<float>(12, 1.0f), TINYGLTF_TYPE_VEC4, 4);
    colored.material = 0;
    tinygltf::Primitive plain;
    // The second primitive reuses the position accessor and the material but has no COLOR_0. That
    // mix is what puts both vertex-colour defines on the one shared material.
    plain.attributes["POSITION"] = colored.attributes["POSITION"];
    plain.material = 0;
    const int mesh = b.addMesh(colored, "two");
    // addMesh takes a single primitive, so the second is appended to the finished mesh. This has
    // to happen before import, which works on the builder's model as it stands then.
    b.model.meshes[static_cast<std::size_t>(mesh)].primitives.push_back(plain);
    b.addScene({b.addNode("n", mesh)});

    BV::Testing::LogCapture log;
    const ImportResult result = import(b);
    // Two primitives give two entries, and both point to the same clone. The masked material is
    // used by no primitive and so adds no entry here.
    ASSERT_EQ(result.materials.size(), 2u);  // once per primitive
    EXPECT_EQ(result.materials[0].second, result.materials[1].second);
    const auto& material = result.materials[0].second;
    EXPECT_NE(material, base);
    EXPECT_EQ(material->getName(), "opaque");
    const Pass& pass = *material->getPasses()[0];
    // The base's defines are replaced; a material shared by primitives with and without
    // colours carries both vertex-colour defines.
    EXPECT_EQ(definesOf(pass),
              (std::set<std::string>{"ENABLE_LIGHTING", "ENABLE_DIFFUSE_LIGHTING", "ENABLE_DIRECT_LIGHTS",
                                     "ENABLE_ENVMAP", "ENABLE_TONE_MAPPING", "uv2 0", "uv3 0",
                                     "ENABLE_VERTEX_COLOR_BASE", "ENABLE_VERTEX_COLOR_NONE"}));
    EXPECT_EQ(parameter<glm::vec4>(pass, "baseColor"), glm::vec4(1, 0, 0, 1));
    // The opaque material names no alpha mode and gets no blending, yet its cutoff of 0.3 still
    // reaches the pass as a parameter.
    EXPECT_EQ(pass.getBlendMode(), BlendMode::Disabled);
    EXPECT_FLOAT_EQ(parameter<float>(pass, "alphaTestThreshold"), 0.3f);
    EXPECT_TRUE(pass.usesDepthTest() && pass.usesDepthWrite());
    EXPECT_EQ(definesOf(*base->getPasses()[0]), std::set<std::string>{"BASE_ONLY"});

    // Parsed members as the parser keeps them: three colour numbers get alpha 1; an alpha
    // test without cutoff is at 0.5; a short colour list is left out with a warning.
    b.model.materials[0].values["baseColorFactor"].number_array = {0, 1, 0};
    // The materials are now imported directly from the in-memory model, with no file written or
    // parsed in between, so the importer sees the value maps exactly as the test set them.
    GltfImportContext context;
    context.scene = scene.get();
    context.model = b.model;
    nlohmann::json extras = nlohmann::json::object();
    // The texture list may be empty because neither material names a texture.
    auto materials = MaterialsImport::importMaterials(context, base, {}, extras);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(parameter<glm::vec4>(*materials[0]->getPasses()[0], "baseColor"), glm::vec4(0, 1, 0, 1));
    // Results keep the order of the model's materials, so index 1 is the masked one.
    const Pass& maskPass = *materials[1]->getPasses()[0];
    EXPECT_EQ(maskPass.getBlendMode(), BlendMode::AlphaTest);
    EXPECT_FLOAT_EQ(parameter<float>(maskPass, "alphaTestThreshold"), 0.5f);
    // A colour of two numbers leaves the parameter unset rather than filled up with a default.
    EXPECT_EQ(maskPass.getParameters().count(BV::PooledString("baseColor")), 0u);
    // The capture has been open since before the first import, and both imports meet the short
    // colour, so the check asks for at least one warning and not an exact number.
    EXPECT_GE(log.count("baseColorFactor of fewer than 3 numbers"), 1u);
    EXPECT_EQ(extras["materials"].size(), 2u);
}

// A texture slot is the member as the parser keeps it: its index and texture coordinate set
// are the member's numbers, and a member that names no texture (no index, -1, past the
// textures) ends the import.
TEST_F(MaterialImport, TextureSlotsAreTheParsedMembersAndNeedATexture) {
    // Wraps a material fragment in the smallest document that parses, with one empty texture, so 0
    // is the only index that exists. The real parser is used because the test is about how it
    // stores the numbers.
    auto parsed = [](const std::string& material) {
        const std::string json =
            R"({"asset":{"version":"2.0"},"textures":[{}],"materials":[{"name":"m",)" + material + "}]}";
        tinygltf::Model model;
        tinygltf::TinyGLTF parser;
        std::string error;
        std::string warning;
        // EXPECT is needed here: the ASSERT macros return without a value, which does not compile
        // in a lambda that returns a model.
        EXPECT_TRUE(
            parser.LoadASCIIFromString(&model, &error, &warning, json.c_str(), static_cast<unsigned>(json.size()), ""))
            << error;
        return model;
    };
    GltfImportContext context;
    context.scene = scene.get();
    nlohmann::json extras = nlohmann::json::object();
    // The index 0.7 is cut to 0, the one texture there is, and texture coordinate set 1 shows up
    // in the define "baseTexUV 1".
    context.model = parsed(R"("pbrMetallicRoughness":{"baseColorTexture":{"index":0.7,"texCoord":1}})");
    // The list runs parallel to the model's textures, so it has one entry for the one texture in
    // the JSON.
    const std::vector<std::shared_ptr<Texture>> textures{std::make_shared<Texture>(scene.get())};
    const auto materials = MaterialsImport::importMaterials(context, base, textures, extras);
    ASSERT_EQ(materials.size(), 1u);
    const Pass& pass = *materials[0]->getPasses()[0];
    EXPECT_TRUE(definesOf(pass).count("baseTexUV 1") && definesOf(pass).count("ENABLE_BASE_TEX"));

    struct Case {
        const char* material;
        const char* slot;
    };
    // With a single texture, the cases are: no index at all, 1 as the first index past the end, a
    // negative index, and 1e20, which is too large for an int. Each uses a different slot, so the
    // message has to name the right member.
    const Case cases[] = {
        {R"("pbrMetallicRoughness":{"baseColorTexture":{"texCoord":1}})", "baseColorTexture"},
        {R"("pbrMetallicRoughness":{"metallicRoughnessTexture":{"index":1}})", "metallicRoughnessTexture"},
        {R"("normalTexture":{"index":-1})", "normalTexture"},
        {R"("emissiveTexture":{"index":1e20})", "emissiveTexture"},
    };
    for (const Case& c : cases) {
        context.model = parsed(c.material);
        // Each case is imported twice, first for the exception's type and then for its text.
        EXPECT_THROW(MaterialsImport::importMaterials(context, base, textures, extras), std::out_of_range)
            << c.material;
        EXPECT_EQ(failureOf([&] { MaterialsImport::importMaterials(context, base, textures, extras); }),
                  std::string("Texture index of ") + c.slot + " does not exist");
    }
}

TEST_F(MaterialImport, SamplersFollowTheGltfFiltersAndWraps) {
    GltfBuilder b;
    tinygltf::Sampler nearest;
    nearest.minFilter = 9984;
    nearest.magFilter = 9728;
    nearest.wrapS = 33071;
    nearest.wrapT = 33648;
    tinygltf::Sampler mixed;
    mixed.minFilter = 9729;
    mixed.magFilter = 9728;
    b.model.samplers = {nearest, mixed};
    // The second argument is the sampler index, so textures 0 to 3 have no sampler, the nearest
    // one, the mixed one, and index 7, which is past the two samplers.
    b.addTexture(-1, -1);
    b.addTexture(-1, 0);
    b.addTexture(-1, 1);
    b.addTexture(-1, 7);
    // The lambda captures by reference and looks the sampler up on each call, so the later change
    // to wrapS is seen by the next call.
    auto sampler = [&](int texture) { return MaterialsImport::samplerFor(b.model, texture); };
    // A texture without a sampler gets trilinear filtering, repeat wrapping and mipmaps.
    EXPECT_EQ(sampler(0).filteringMode, FilteringMode::Trilinear);
    EXPECT_EQ(sampler(0).wrapModeU, WrapMode::Repeat);
    EXPECT_TRUE(sampler(0).mipmaps);
    EXPECT_EQ(sampler(1).filteringMode, FilteringMode::Nearest);
    EXPECT_EQ(sampler(1).wrapModeU, WrapMode::ClampToEdge);
    EXPECT_EQ(sampler(1).wrapModeV, WrapMode::MirroredRepeat);
    // Nearest filtering needs both filters to be nearest. Here the magnification filter is nearest
    // but the minification filter is not, and the result is trilinear.
    EXPECT_EQ(sampler(2).filteringMode, FilteringMode::Trilinear);
    EXPECT_EQ(failureOf([&] { sampler(3); }), "Texture sampler index 7 does not exist");
    // A wrap code that is not in the table is an error, not a fallback to repeat. The expected
    // text is the standard library's own message for a failed map lookup.
    b.model.samplers[0].wrapS = 1234;
    EXPECT_EQ(failureOf([&] { sampler(1); }), "unordered_map::at");
}

// Image textures belong to the current OpenGL context: without one the import is refused
// before any GL call is made.
TEST_F(MaterialImport, ImagesWithoutAnOpenGLContextRefuseTheImport) {
    GltfBuilder b;
    // No material uses this texture. Having it in the model's texture list is enough for its image
    // to be imported, and so for the import to be refused.
    b.addTexture(b.addPngImage(2, 2, 3, "picture"));
    b.addScene({b.addNode("n")});
    EXPECT_NE(importFailure(b).find("No OpenGL context for image picture"), std::string::npos);
}

TEST(GltfImages, EveryChannelCountExpandsToRgba) {
    struct Case {
        int components;
        std::vector<unsigned char> pixel;
        std::vector<uint8_t> rgba;
    };
    // One channel is grey and is copied to red, green and blue with alpha 255. Two channels are
    // grey and alpha, so {9, 100} becomes {9, 9, 9, 100}. Three channels gain alpha 255, and four
    // pass through unchanged.
    for (const Case& c : {Case{1, {9}, {9, 9, 9, 255}}, Case{2, {9, 100}, {9, 9, 9, 100}},
                          Case{3, {1, 2, 3}, {1, 2, 3, 255}}, Case{4, {1, 2, 3, 4}, {1, 2, 3, 4}}}) {
        // Two pixels are used, not one, so that a wrong step from one pixel to the next would show
        // in the second.
        std::vector<unsigned char> two = c.pixel;
        two.insert(two.end(), c.pixel.begin(), c.pixel.end());
        std::vector<uint8_t> expected = c.rgba;
        expected.insert(expected.end(), c.rgba.begin(), c.rgba.end());
        EXPECT_EQ(TexturesImport::expandToRgba(two, 2, 1, c.components), expected) << c.components;
        // Fewer bytes than the size says are refused, not read past.
        two.pop_back();
        EXPECT_EQ(failureOf([&] { TexturesImport::expandToRgba(two, 2, 1, c.components); }),
                  "Image data shorter than its size")
            << c.components;
    }
}

// A component count outside 1 to 4 has no pixel layout to upload: none (0) would be read
// as RGBA past its empty data, five as RGBA rows of the wrong stride.
TEST_F(MaterialImport, ImagesOfNoPixelLayoutAreRefused) {
    struct Case {
        int components;
        std::size_t bytes;
    };
    // The byte counts for 0 and 5 components match the 2 by 1 size (0 and 10 bytes), so a length
    // check alone would let them pass. The component count itself has to be refused.
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{5, 10}}) {
        GltfImportContext context;
        context.scene = scene.get();
        tinygltf::Image image;
        image.name = "picture";
        image.width = 2;
        image.height = 1;
        image.component = c.components;
        image.bits = 8;
        image.image.assign(c.bytes, 7);
        context.model.images = {image};
        // The texture must point to the image, since images are reached through the textures that
        // use them.
        context.model.textures.emplace_back().source = 0;
        nlohmann::json extras = nlohmann::json::object();
        // There is no OpenGL context in this test either, yet the message is about the layout, so
        // the layout is checked before the context.
        EXPECT_EQ(failureOf([&] { TexturesImport::importTextures(context, folder.path(), nullptr, extras); }),
                  "Invalid image layout")
            << c.components;
    }
}

// The parser's image loader, called as the parser calls it: decoded pixels with their rows
// bottom-up (no renderer here, so OpenGL's order), and refusals that name the image.
TEST(GltfImages, TheImageLoaderDecodesFlipsAndNamesWhatItRefuses) {
    // The image is 2 wide and 3 high with 8 bits a sample. Colour type 2 is RGB in PNG, hence the
    // three components expected below.
    const auto spec = BV::ImageIO::Testing::pngSpec(2, 3, 2, 8);
    const auto png = BV::ImageIO::Testing::makePng(spec);
    const std::vector<uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
    // The image index 4 and the name "pic" are fixed here, and the refusal messages must repeat
    // both. A width or height of 0 means that no particular size is demanded.
    auto load = [&](const std::vector<uint8_t>& bytes, int width, int height, std::string* error) {
        tinygltf::Image image;
        image.name = "pic";
        const bool loaded = loadImageData(&image, 4, error, nullptr, width, height, bytes.data(),
                                          static_cast<int>(bytes.size()), nullptr);
        return std::make_pair(loaded, image);
    };

    const auto [loaded, image] = load(png, 2, 3, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::tie(image.width, image.height, image.component, image.bits, image.pixel_type),
              std::make_tuple(2, 3, 3, 8, 5121));
    // 2 columns by 3 rows by 3 components make 18 bytes, with no padding between rows.
    ASSERT_EQ(image.image.size(), 18u);
    // Output row y must hold source row 2 - y, so row 0 is the bottom row of the PNG. For x 1, y 2
    // and c 0 the byte index is (2 * 2 + 1) * 3 = 15, compared with the sample at column 1 of the
    // top row.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(image.image[static_cast<std::size_t>((y * 2 + x) * 3 + c)],
                          BV::ImageIO::Testing::pngSample(spec, x, 2 - y, c))
                    << x << "," << y << "," << c;
        }
    }

    struct Case {
        // Only a reference is held, so the byte vectors must outlive the table. Both are locals
        // declared above it.
        const std::vector<uint8_t>& bytes;
        int width;
        int height;
        const char* prefix;
    };
    // Each size case is wrong in one dimension and leaves the other at 0, so only one message can
    // apply: the PNG is 2 wide where 3 is asked, and 3 high where 2 is asked.
    const Case cases[] = {
        {junk, 0, 0, "Invalid image data for image["},
        {png, 3, 0, "Image width mismatch for image["},
        {png, 0, 2, "Image height mismatch. for image["},
    };
    for (const Case& c : cases) {
        // The loader appends to the error text. Starting from a filled string shows that earlier
        // messages are kept in front.
        std::string error = "earlier\n";
        EXPECT_FALSE(load(c.bytes, c.width, c.height, &error).first) << c.prefix;
        EXPECT_EQ(error, std::string("earlier\n") + c.prefix + "4] name = \"pic\" in glTF loader!\n");
        // The error pointer may be null, and the refusal must then still return false without
        // writing a message.
        EXPECT_FALSE(load(c.bytes, c.width, c.height, nullptr).first) << c.prefix;
    }
}

TEST(GltfImages, LoadersGetTheParsersImageWithItsComponentTypeNumbered) {
    struct Case {
        int code;
        GltfPixelType type;
        int number;
    };
    // The mapping is a table and not a subtraction of 5120: Double is code 5130 but number 7,
    // while 5127, which a subtraction would turn into 7, is unknown. Unknown codes, those just
    // outside the range as well as 0 and -1, fall back to Byte.
    const Case cases[] = {
        {5120, GltfPixelType::Byte, 0},  {5121, GltfPixelType::UnsignedByte, 1},
        {5122, GltfPixelType::Short, 2}, {5123, GltfPixelType::UnsignedShort, 3},
        {5124, GltfPixelType::Int, 4},   {5125, GltfPixelType::UnsignedInt, 5},
        {5126, GltfPixelType::Float, 6}, {5130, GltfPixelType::Double, 7},
        {5127, GltfPixelType::Byte, 0},  {5119, GltfPixelType::Byte, 0},
        {0, GltfPixelType::Byte, 0},     {-1, GltfPixelType::Byte, 0},
    };
    tinygltf::Image image;
    image.name = "picture";
    image.width = 2;
    image.height = 1;
    image.component = 3;
    image.bits = 8;
    image.image = {1, 2, 3, 4, 5, 6};
    image.mimeType = "image/png";
    image.uri = "picture.png";
    for (const Case& c : cases) {
        image.pixel_type = c.code;
        const GltfImage record = TexturesImport::imageRecord(image);
        EXPECT_EQ(record.pixelType, c.type) << c.code;
        // The numeric value is checked apart from the enumerator, so reordering the enumerators
        // fails here even though the names still match.
        EXPECT_EQ(static_cast<int>(record.pixelType), c.number) << c.code;
        // All the other fields must arrive unchanged whatever the type code is, so the pixels are
        // not converted to fit it.
        EXPECT_EQ(std::tie(record.name, record.width, record.height, record.componentCount, record.bits, record.pixels,
                           record.mimeType, record.uri),
                  std::tie(image.name, image.width, image.height, image.component, image.bits, image.image,
                           image.mimeType, image.uri))
            << c.code;
    }
}

// What a texture loader was handed, kept by the test while the importer owns the loader.
struct LoaderCalls {
    std::vector<GltfImage> images;
    // Each pair holds the metallic-roughness flag first and the occlusion flag second, at the same
    // position as its image in the list above.
    std::vector<std::pair<bool, bool>> slots;
    std::vector<std::string> directories;
    int missing = 0;
};

// The importer takes ownership of the loader, so the test cannot ask it anything afterwards. It
// writes to a LoaderCalls it does not own, which must live longer than the importer.
class RecordingLoader final : public GltfTextureLoader {
public:
    explicit RecordingLoader(LoaderCalls& calls) : calls_(calls) {}
    std::shared_ptr<Texture> loadTexture(const GltfImportContext& context, const GltfImage& image,
                                         const std::string& directory, bool metallicRoughness,
                                         bool occlusion) override {
        // The image is copied, so the record can still be read after the import has ended.
        calls_.images.push_back(image);
        calls_.slots.emplace_back(metallicRoughness, occlusion);
        calls_.directories.push_back(directory);
        // A real texture is returned so that the import can go on and finish with a root object.
        return std::make_shared<Texture>(context.scene);
    }
    // Called for a texture that has no image. It is only counted, because there is no image to
    // record.
    std::shared_ptr<Texture> createMissingTexture(const GltfImportContext& context) override {
        ++calls_.missing;
        return std::make_shared<Texture>(context.scene);
    }

private:
    LoaderCalls& calls_;
};

TEST_F(MaterialImport, ALoaderGetsEachDecodedImageAndTheSlotsItsTextureFills) {
    GltfBuilder b;
    const int picture = b.addTexture(b.addPngImage(2, 1, 3, "picture"));
    const int missing = b.addTexture(-1);
    b.model.textures[static_cast<std::size_t>(missing)].name = "no image";  // written as an object
    tinygltf::Material material;
    material.name = "m";
    // The two slots use different textures: the picture fills metallic-roughness, and the one
    // without an image fills occlusion. The picture must therefore be reported as (true, false),
    // with no occlusion flag carried over from the other texture.
    material.pbrMetallicRoughness.metallicRoughnessTexture.index = picture;
    material.occlusionTexture.index = missing;
    b.model.materials = {material};
    b.addScene({b.addNode("n")});

    // Declared before the importer and so destroyed after it, which keeps the loader's reference
    // valid for the loader's whole life.
    LoaderCalls calls;
    GltfImporter withLoader(scene.get(), std::make_unique<RecordingLoader>(calls));
    const ImportResult result = withLoader.importFromFile(write(b), base, {});
    ASSERT_TRUE(result.root);
    ASSERT_EQ(calls.images.size(), 1u);
    const GltfImage& image = calls.images[0];
    EXPECT_EQ(image.name, "picture");
    EXPECT_EQ(image.pixelType, GltfPixelType::UnsignedByte);
    EXPECT_EQ(std::tie(image.width, image.height, image.componentCount, image.bits), std::make_tuple(2, 1, 3, 8));
    EXPECT_EQ(image.pixels.size(), 6u);
    EXPECT_EQ(calls.slots[0], std::make_pair(true, false));
    // The directory is that of the glTF file and ends in a slash, so a loader can append a
    // relative image path directly.
    EXPECT_EQ(calls.directories[0], folder.path() + "/");
    EXPECT_EQ(calls.missing, 1);
}

class GltfAssetTest : public ImportFixture {
protected:
    // Assets instantiate through the registered importer, so it has to be in place before a test
    // calls tryInstantiate.
    void SetUp() override { GltfImporter::registerImporter(); }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder.file(name);
        // Binary mode keeps the bytes as they are on every platform. The temporary stream closes
        // at the end of this statement, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(GltfAssetTest, TellsGlbFilesByMagicAndDeclaredLength) {
    // Builds a file of the given size that starts with a GLB header: magic, version and declared
    // length, the last two as little-endian 32-bit numbers. Only the low two bytes of the length
    // are written, so it must stay below 65536. The first letter can be changed to spoil the
    // magic.
    auto header = [](uint32_t declared, uint8_t version, std::size_t size, char first = 'g') {
        std::vector<uint8_t> bytes(size, 0);
        const uint8_t head[12] = {
            static_cast<uint8_t>(first),         'l', 'T', 'F', version, 0, 0, 0, static_cast<uint8_t>(declared),
            static_cast<uint8_t>(declared >> 8), 0,   0};
        // The copy is limited to the file's size, so a file of 8 bytes ends before the length
        // field instead of being written past its end.
        std::copy(head, head + std::min<std::size_t>(12, size), bytes.begin());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool glb;
    };
    // The declared length must equal the file size exactly: for 20 bytes, 20 passes while 19 and
    // 21 fail. The version is not looked at, so 77 passes too.
    for (const Case& c : {Case{"exact", header(20, 2, 20), true}, Case{"any version", header(20, 77, 20), true},
                          Case{"one less", header(19, 2, 20), false}, Case{"one more", header(21, 2, 20), false},
                          Case{"wrong magic", header(20, 2, 20, 'x'), false}, Case{"short", header(8, 2, 8), false}})
        EXPECT_EQ(GltfAsset::isGlbAsset(file(std::string(c.name) + ".bin", c.bytes)), c.glb) << c.name;
    // A file that does not exist is simply not a GLB, and creating an asset from it gives a null
    // result; neither call throws.
    EXPECT_FALSE(GltfAsset::isGlbAsset(folder.file("missing.glb")));
    EXPECT_FALSE(GltfAsset::createGltfAssetFromPath(scene.get(), folder.file("missing.glb")));

    // The same test on entries of a lens archive.
    const auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // The strings are built from iterators, so the zero bytes in the header and body are kept and
    // do not end the text early.
    folder.write("lens/model.glb", text(header(20, 2, 20)));
    folder.write("lens/long.glb", text(header(21, 2, 20)));
    const std::string archive = folder.file("lens.lns");
    LNS::LZCompressor(LNSCompressorConfig{}).compress(folder.file("lens"), archive);
    // Entries are addressed as the adopted archive path, a slash and the entry's name.
    const std::string root = BV::ZFileSystem::adoptPath(archive) + "/";
    auto accessor = BV::ZFileSystem::getFileSystem()->openArchive(root);
    ASSERT_TRUE(accessor);
    EXPECT_TRUE(GltfAsset::isGlbAsset(root + "model.glb"));
    // Both entries are 20 bytes long and this one declares 21, so the length is compared with the
    // size of the entry and not with that of the archive.
    EXPECT_FALSE(GltfAsset::isGlbAsset(root + "long.glb"));
    EXPECT_FALSE(GltfAsset::isGlbAsset(root + "missing.glb"));
}

// Every glTF material is a clone of the script's material: without one a model with
// materials is refused, while one without materials needs none.
TEST_F(GltfAssetTest, WithoutAMaterialOnlyModelsWithoutMaterialsInstantiate) {
    GltfBuilder b;
    b.addScene({b.addNode("n")});
    // The file is written before the material is added to the builder, and the two files have
    // different names, so the second write does not replace this one.
    auto plain = GltfAsset::createGltfAssetFromPath(scene.get(), write(b, true, "plain"));
    tinygltf::Material material;
    material.name = "m";
    b.model.materials = {material};
    auto withMaterials = GltfAsset::createGltfAssetFromPath(scene.get(), write(b, true, "materials"));
    ASSERT_TRUE(plain && withMaterials);
    auto parent = scene->addSceneObject("parent");

    BV::Testing::LogCapture log;
    EXPECT_FALSE(withMaterials->tryInstantiate(parent, nullptr));
    EXPECT_EQ(log.count("Error importing glTF file with material: N\\A"), 1u);
    // The refused import leaves nothing behind: no child under the parent and no import still
    // alive.
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    EXPECT_EQ(liveImports(), 0u);
    EXPECT_TRUE(plain->tryInstantiate(parent, nullptr));
    EXPECT_EQ(parent->getChildrenCount(), 1u);
}

TEST_F(GltfAssetTest, InstancesAreSeparateAndFailuresReturnNothing) {
    GltfBuilder b;
    addSkinnedModel(b);
    tinygltf::Value::Object extras;
    extras["kind"] = tinygltf::Value(std::string("strip"));
    b.model.extras = tinygltf::Value(extras);
    auto asset = GltfAsset::createGltfAssetFromPath(scene.get(), write(b, true));
    ASSERT_TRUE(asset);
    // Extras come from an import, so they are empty until the asset has been instantiated once.
    EXPECT_EQ(asset->getExtras(), "");
    auto parent = scene->addSceneObject("parent");
    // Each call runs its own import and adds a new object under the parent, so two calls give two
    // different children.
    auto first = asset->tryInstantiate(parent, base);
    auto second = asset->tryInstantiate(parent, base);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(parent->getChildrenCount(), 2u);
    EXPECT_EQ(nlohmann::json::parse(asset->getExtras())["kind"], "strip");

    // A broken model: an error line, no object, extras of that import (none).
    GltfBuilder broken = b;
    // The extra child link closes a loop in the node tree that runs through node 1, which is the
    // node the error must name.
    broken.model.nodes[0].children = {1};
    // The broken model takes the place of the old file under the same path. The asset reads its
    // file at each instantiation, so the same asset object now meets the new content.
    std::filesystem::remove(asset->getPath());
    ASSERT_TRUE(broken.writeGlb(asset->getPath()));
    BV::Testing::LogCapture log;
    EXPECT_FALSE(asset->tryInstantiate(parent, base));
    EXPECT_EQ(log.count("Error importing glTF file with material: Node 1 is its own ancestor"), 1u);
    // The two earlier instances stay in place; the failed import neither adds an object nor
    // removes one.
    EXPECT_EQ(parent->getChildrenCount(), 2u);
    // Opening the stream empties the file first, so only this text is left. It is no glTF at all,
    // and the import ends without a root object, which has its own log line.
    std::ofstream(asset->getPath()) << "not a model";
    EXPECT_FALSE(asset->tryInstantiate(parent, base));
    EXPECT_EQ(log.count("glTF asset does not contain a root SceneObject"), 1u);
    // The "kind" entry from the successful imports is gone: extras describe the latest attempt,
    // even a failed one.
    EXPECT_EQ(asset->getExtras(), "");
}

}  // namespace
