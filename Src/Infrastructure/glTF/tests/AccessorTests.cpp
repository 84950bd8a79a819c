// Accessor copies out of glTF buffers: strides, sparse overlays, index widths, and the
// refusals of counts, strides, views and indices that reach outside the data.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Src/Infrastructure/glTF/GltfUtils.h"
#include "Src/Infrastructure/glTF/tests/support/GltfTestWriter.h"

using namespace BV::Infrastructure::glTF;
using BV::Infrastructure::glTF::Testing::GltfBuilder;

namespace {

// Turns a refusal into its message, so a test can tell one refusal from another and not just see
// that something threw. A call that returns gives "no failure", which also serves as the expected
// text of cases that must pass.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Expected values are written as floats but compared as bytes, since the copies under test return
// raw bytes.
std::vector<uint8_t> bytesOf(const std::vector<float>& values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

TEST(GltfIndexValidity, AcceptsOnlyIndicesInsideTheTable) {
    struct Case {
        int index;
        std::size_t size;
        bool valid;
    };
    // Covers both sides of the upper limit (4 and 5 of 5), negative indices, and an empty table,
    // where even 0 is refused.
    for (const Case& c : {Case{-1, 5, false}, Case{4, 5, true}, Case{5, 5, false}, Case{-2, 5, false},
                          Case{0, 0, false}, Case{0, 1, true}})
        EXPECT_EQ(Utils::isIndexValid(c.index, c.size), c.valid) << c.index << " of " << c.size;
}

TEST(GltfAccessorCopy, StridedViewsComeOutPackedAndByteExact) {
    GltfBuilder b;
    // Two 32-byte records whose first 12 bytes are the VEC3 elements.
    std::vector<float> records(16, -1.0f);
    // A record is 8 floats, so the elements sit at floats 0 to 2 and 8 to 10. The rest stay -1 and
    // would show up in the result if padding were copied.
    for (int i = 0; i < 3; ++i) {
        records[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        records[static_cast<std::size_t>(8 + i)] = static_cast<float>(10 + i);
    }
    const int strided = b.addAccessor(b.addView(records.data(), records.size() * 4, 32), 5126, 3, 2);
    EXPECT_EQ(Utils::getBufferData(b.model, b.model.accessors[strided]), bytesOf({1, 2, 3, 10, 11, 12}));

    // Stride 0: elements back to back, from the accessor's own offset.
    const std::vector<float> packed{9, 1, 2, 3, 4, 5, 6};
    // Offset 4 skips the leading 9. The 24 bytes of the two elements then end exactly at the
    // view's 28th byte, the furthest an accessor may reach.
    const int dense = b.addAccessor(b.addView(packed.data(), packed.size() * 4), 5126, 3, 2, 4);
    EXPECT_EQ(Utils::getBufferData(b.model, b.model.accessors[dense]), bytesOf({1, 2, 3, 4, 5, 6}));

    // Index widths: 1, 2 and 4 bytes per element, stored bytes unchanged.
    const std::vector<uint8_t> raw{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const int view = b.addView(raw.data(), raw.size());
    // One view is read at three widths. Three elements take 3, 6 and 12 bytes, and the last case
    // uses the view up to its end.
    for (const auto& [type, size] : {std::pair{5121, 1}, std::pair{5123, 2}, std::pair{5125, 4}}) {
        const int accessor = b.addAccessor(view, type, 65, 3);
        EXPECT_EQ(Utils::getBufferData(b.model, b.model.accessors[accessor]),
                  std::vector<uint8_t>(raw.begin(), raw.begin() + 3 * size))
            << type;
    }
}

TEST(GltfAccessorCopy, SparseValuesLandOnTheirIndicesOverZeros) {
    GltfBuilder b;
    const int base = b.addVec3({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}});
    const std::vector<float> values{7, 8, 9, 4, 5, 6};
    const int valuesView = b.addView(values.data(), values.size() * 4);
    // The same two indices, 1 and 3, stored little-endian in 1, 2 and 4 bytes each, so all three
    // widths must give the same result.
    for (const auto& [indexType, indexBytes] :
         {std::pair{5121, std::vector<uint8_t>{1, 3}}, std::pair{5123, std::vector<uint8_t>{1, 0, 3, 0}},
          std::pair{5125, std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0}}}) {
        tinygltf::Accessor sparse = b.model.accessors[base];
        // The accessor's own view is removed to show that the dense data comes from the base
        // passed in, not from the sparse accessor.
        sparse.bufferView = -1;
        sparse.sparse.isSparse = true;
        sparse.sparse.count = 2;
        sparse.sparse.indices.byteOffset = 0;
        sparse.sparse.values.byteOffset = 0;
        sparse.sparse.indices.bufferView = b.addView(indexBytes.data(), indexBytes.size());
        sparse.sparse.indices.componentType = indexType;
        sparse.sparse.values.bufferView = valuesView;
        const auto out = Utils::getSparseBufferData(b.model, sparse, b.model.accessors[base], true);
        // Five elements of 12 bytes: the length follows the base's count, not the two sparse
        // values. Indices 1 and 3 land at bytes 12 and 36.
        ASSERT_EQ(out.size(), 60u);
        EXPECT_EQ(out, bytesOf({0, 0, 0, 7, 8, 9, 0, 0, 0, 4, 5, 6, 0, 0, 0})) << indexType;
        // Over the base's own data the other elements keep their values.
        const auto over = Utils::getSparseBufferData(b.model, sparse, b.model.accessors[base], false);
        EXPECT_EQ(over, bytesOf({1, 1, 1, 7, 8, 9, 3, 3, 3, 4, 5, 6, 5, 5, 5})) << indexType;
    }
}

TEST(GltfAccessorCopy, RefusesDataOutsideItsBuffers) {
    GltfBuilder b;
    const int ok = b.addVec3({{1, 2, 3}, {4, 5, 6}});
    // Each case damages a fresh copy of the document and of the accessor, so one change cannot
    // leak into the next case. The accessor is passed separately because it is changed outside the
    // model's own table.
    auto broken = [&](auto change) {
        GltfBuilder copy = b;
        tinygltf::Accessor accessor = copy.model.accessors[ok];
        change(copy.model, accessor);
        return failureOf([&] { Utils::getBufferData(copy.model, accessor); });
    };
    EXPECT_EQ(broken([](auto&, auto& a) { a.count = 0; }), "Invalid accessor with count field =0");
    // Three elements need 36 bytes and the view holds 24.
    EXPECT_EQ(broken([](auto&, auto& a) { a.count = 3; }), "Accessor data out of bounds");
    // The count is unchanged, but 4 + 24 runs 4 bytes past the view.
    EXPECT_EQ(broken([](auto&, auto& a) { a.byteOffset = 4; }), "Accessor data out of bounds");
    EXPECT_EQ(broken([](auto&, auto& a) { a.bufferView = 7; }), "Accessor data out of bounds");
    EXPECT_EQ(broken([](auto& m, auto&) { m.bufferViews[0].buffer = 3; }), "Accessor data out of bounds");
    // The accessor's 24 bytes do exist here; the view is refused for claiming more than its buffer
    // holds.
    EXPECT_EQ(broken([](auto& m, auto&) { m.bufferViews[0].byteLength = 1000; }), "Accessor data out of bounds");
    // 6 is no multiple of the 4-byte component, so the stride comes back as -1. The next case, 8,
    // is a multiple but shorter than the 12-byte element.
    EXPECT_EQ(broken([](auto& m, auto&) { m.bufferViews[0].byteStride = 6; }), "Invalid accessor byte stride");
    EXPECT_EQ(broken([](auto& m, auto&) { m.bufferViews[0].byteStride = 8; }), "Invalid accessor byte stride");
    // This component type has no entry in the size table, so the lookup's own exception comes out
    // before any view is touched.
    EXPECT_EQ(broken([](auto&, auto& a) { a.componentType = 5124; }), "unordered_map::at");

    // A sparse index past the base would write past the result.
    tinygltf::Accessor sparse = b.model.accessors[ok];
    sparse.sparse.isSparse = true;
    sparse.sparse.count = 1;
    sparse.sparse.indices.byteOffset = 0;
    sparse.sparse.values.byteOffset = 0;
    // The base has elements 0 and 1, so 2 is the first index outside it.
    const uint8_t index = 2;
    sparse.sparse.indices.bufferView = b.addView(&index, 1);
    sparse.sparse.indices.componentType = 5121;
    // The base's own view serves as the values: it holds the 12 bytes needed, which leaves the
    // index as the only thing to refuse.
    sparse.sparse.values.bufferView = 0;
    EXPECT_EQ(failureOf([&] { Utils::getSparseBufferData(b.model, sparse, b.model.accessors[ok], true); }),
              "Accessor data out of bounds");
    // The counts are checked before the indices, so the bad index above is not what this case
    // reports.
    tinygltf::Accessor emptyBase = b.model.accessors[ok];
    emptyBase.count = 0;
    EXPECT_EQ(failureOf([&] { Utils::getSparseBufferData(b.model, sparse, emptyBase, true); }),
              "Invalid accessor with count field =2");
}

}  // namespace
