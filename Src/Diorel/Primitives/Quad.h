#pragma once
// The procedural mesh of a flat textured rectangle in the plane z = 0, divided into a
// grid of columns x rows cells. Its size follows a base size and, by a texture stretch
// mode, the aspects of its texture and of the scale of the object that shows it.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/TriangleProcedural.h"

namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;
}  // namespace BV::Diorel::Serialization

namespace BV::Diorel::Primitives {

enum class TextureStretchMode : uint8_t { Fit = 0, Fill = 1, Stretch = 2, FitHeight = 3, FitWidth = 4, FillAndCut = 5 };

class Quad : public TriangleProcedural {
public:
    struct Config {
        bool flipX = false;
        bool flipY = false;
        TextureStretchMode textureStretchMode = TextureStretchMode::Fit;
        int32_t columns = 1;
        int32_t rows = 1;
        glm::vec2 pivot{0.0f};
        glm::vec2 baseSize{1.0f};
    };

    // The grid indices are 16-bit: at most this many vertices.
    static constexpr uint32_t MAX_VERTICES = 65536;

    Quad();

    // The configuration alone is the stored form. Any mode is kept (unknown ones lay out
    // like Stretch) and any count from 0; negative counts and grids past the 16-bit index
    // range are refused.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // The keys as stored, each with its default when absent; a mode past the named ones lays
    // out like Stretch.
    static void readConfig(Config& config, Serialization::IDeserializationContext* context);
    static void writeConfig(const Config& config, Serialization::ISerializationContext* context);

    const Config& getConfig() const { return config_; }
    void setFlipX(bool value);
    void setFlipY(bool value);
    void setTextureStretchMode(TextureStretchMode mode);
    void setPivot(const glm::vec2& pivot);
    void setBaseSize(const glm::vec2& size);
    void setScale(const glm::vec2& scale);
    // "Quad: Texture aspect must be > 0" for values not above zero.
    void setTextureAspect(float aspect);
    void setSecondaryTextureAspect(float aspect);
    // "Quad: Can't set columns count < 1", "... rows count < 1".
    void setColumns(int32_t columns);
    void setRows(int32_t rows);
    float getTextureAspect() const { return textureAspect_; }
    float getSecondaryTextureAspect() const { return secondaryTextureAspect_; }
    const glm::vec2& getScale() const { return scale_; }

    static float getBoundingAspectFromScale(const glm::vec2& scale);
    static glm::vec2 calculateSize(const glm::vec2& size, float boundingAspect, float textureAspect,
                                   TextureStretchMode mode);
    glm::vec2 calculateSize() const;
    static void calculateTextureExtents(float boundingAspect, float textureAspect, TextureStretchMode mode,
                                        const glm::vec2& pivot, glm::vec2& min, glm::vec2& max);

    void rebuild() override;
    // Writes the vertices and indices into the mesh: no index list makes a four-vertex strip
    // without indices, a list makes indexed triangles. Every vertex gets the same normal and
    // tangent. Lists of other lengths than the positions, or an index past them, throw.
    void buildFace(const std::vector<glm::vec3>& positions, const std::vector<glm::vec2>& primary,
                   const std::vector<glm::vec2>& secondary, const glm::vec3& normal, const glm::vec4& tangent,
                   const std::vector<uint16_t>& indexList);

    static const std::map<std::string_view, int32_t>& stretchModeNames();

private:
    Config config_;
    float textureAspect_ = 1.0f;
    float secondaryTextureAspect_ = 1.0f;
    glm::vec2 scale_{1.0f};
};

}  // namespace BV::Diorel::Primitives
