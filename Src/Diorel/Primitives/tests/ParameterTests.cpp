/*
 * Tests a named parameter whose data type is fixed when it is built, either from a type code or
 * from an initial value. The tests check defaults, typed reads, refused types and copies. Visitors
 * receive the stored value by reference, which lets the tests change it in place or reach a
 * texture.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/Texture.h"

using namespace BV::Diorel::Primitives;
using BV::PooledString;

namespace {
// The alternative held in expected must match type, because the test reads the parameter with that
// C++ type and a mismatched read throws.
struct DefaultRow {
    DataType type;
    Parameter::Value expected;
};

// Adds one to every value it visits, so a test sees both the read and the write.
class IncrementingVisitor : public IParameterVisitor {
public:
    void visit(float& v) override { v += 1.0f; }
    void visit(int32_t& v) override { v += 1; }
    // Flipped instead of incremented, since adding one to true would leave it true.
    void visit(bool& v) override { v = !v; }
    void visit(glm::vec2& v) override { v += 1.0f; }
    void visit(glm::vec3& v) override { v += 1.0f; }
    void visit(glm::vec4& v) override { v += 1.0f; }
    // Changing one element is enough to make the matrix compare unequal.
    void visit(glm::mat2& v) override { v[0][0] += 1.0f; }
    void visit(glm::mat3& v) override { v[0][0] += 1.0f; }
    void visit(glm::mat4& v) override { v[0][0] += 1.0f; }
};

template <typename T>
void expectSetCopyCompare(const T& value) {
    Parameter source("p", value);
    EXPECT_EQ(source.getValue<T>(), value);
    Parameter copy(source);
    EXPECT_EQ(copy.getType(), source.getType());
    EXPECT_EQ(copy.getName(), PooledString("p"));
    // Resetting the copy would also alter the source if they shared storage. The value passed in
    // must differ from the type's default, or this would go unnoticed.
    copy.resetValue();
    EXPECT_EQ(source.getValue<T>(), value) << "the copy must own its value";
    IncrementingVisitor visitor;
    copy.visit(visitor);
    // The copy is compared with a fresh default, not with the source. For -7 the copy is reset to
    // 0 and the visitor makes it 1, while the fresh parameter holds 0.
    EXPECT_NE(copy.getValue<T>(), Parameter("p", copy.getType()).getValue<T>());
}
}  // namespace

TEST(Parameter, EveryKindResetsToItsDefault) {
    const DefaultRow rows[] = {
        {DataType::Bool, false},
        {DataType::Int32, int32_t{0}},
        {DataType::Float, 0.0f},
        {DataType::Vec2f, glm::vec2(1.0f)},
        {DataType::Vec3f, glm::vec3(1.0f)},
        {DataType::Vec4f, glm::vec4(1.0f)},
        {DataType::Matrix2, glm::mat2(1.0f)},
        {DataType::Matrix3, glm::mat3(1.0f)},
        {DataType::Matrix4, glm::mat4(1.0f)},
    };
    for (const auto& row : rows) {
        Parameter parameter("p", row.type);
        std::visit(
            [&](const auto& expected) {
                using T = std::decay_t<decltype(expected)>;
                // The lambda is compiled for each alternative of the variant, textures included,
                // so this keeps getValue from being instantiated for a texture. Textures are
                // checked through a visitor below.
                if constexpr (!std::is_same_v<T, TextureRef>) {
                    EXPECT_EQ(parameter.getValue<T>(), expected) << static_cast<int>(row.type);
                }
            },
            row.expected);
    }
    for (uint16_t code : {13, 25, 26, 27, 28, 29, 30}) {
        Parameter texture("t", static_cast<DataType>(code));
        // Starts as a real texture, so finding null afterwards proves that the visitor was called
        // and the default is an empty reference.
        TextureRef seen = std::make_shared<Texture>(nullptr, BV::uid());
        // Declaring one visit overload hides the inherited ones by name, and the using declaration
        // brings them back.
        struct Reader : IncrementingVisitor {
            TextureRef* out;
            using IncrementingVisitor::visit;
            void visit(TextureRef& v) override { *out = v; }
        } reader;
        reader.out = &seen;
        texture.visit(reader);
        EXPECT_EQ(seen, nullptr) << code;
    }
}

TEST(Parameter, ValuesOfEveryTypeSetCopyAndCompare) {
    expectSetCopyCompare(true);
    expectSetCopyCompare(int32_t{-7});
    expectSetCopyCompare(2.5f);
    expectSetCopyCompare(glm::vec2(3, 4));
    expectSetCopyCompare(glm::vec3(3, 4, 5));
    expectSetCopyCompare(glm::vec4(3, 4, 5, 6));
    expectSetCopyCompare(glm::mat2(2.0f));
    expectSetCopyCompare(glm::mat3(2.0f));
    expectSetCopyCompare(glm::mat4(2.0f));
}

TEST(Parameter, KindsAreFixedAndUnknownCodesRefused) {
    Parameter color("c", glm::vec4(0.5f));
    EXPECT_THROW(color.setValue(1.0f), BV::Exception);
    EXPECT_THROW(color.getValue<glm::vec3>(), BV::Exception);
    // The refused set left the old value intact, and the vec4 was not readable as a vec3.
    EXPECT_EQ(color.getValue<glm::vec4>(), glm::vec4(0.5f));
    // 12, 14, 24 and 31 sit right beside the accepted texture codes 13 and 25 to 30, so they pin
    // the edges of those ranges.
    for (uint16_t code : {0, 4, 12, 14, 24, 31}) {
        try {
            Parameter bad("b", static_cast<DataType>(code));
            // Reached only if the constructor accepted the code.
            ADD_FAILURE() << code;
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "unknown uniform type");
        }
    }
}

TEST(Parameter, CopiedTextureValueSharesTheTexture) {
    auto texture = std::make_shared<Texture>(nullptr, BV::uid());
    Parameter source("t", texture);
    // Copies the reference, not the texture, so both parameters point to the same object.
    Parameter copy(source);
    struct Reader : IncrementingVisitor {
        TextureRef seen;
        using IncrementingVisitor::visit;
        void visit(TextureRef& v) override { seen = v; }
    } reader;
    copy.visit(reader);
    EXPECT_EQ(reader.seen, texture);
    // A visitor without a texture operation leaves the texture in place.
    IncrementingVisitor untouched;
    copy.visit(untouched);
    copy.visit(reader);
    EXPECT_EQ(reader.seen, texture);
}
