#pragma once
// A lens's font: a lens file (through its provider) or a platform font by name. The scene's
// glyph loader owns the FreeType face, shared by every font of the same file; each font
// owns a size object of its own on it at 100 pixels per em, so what FreeType measures
// reads as hundredths of the em. Loads lazily on the first query.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Text/Primitives/BoundingBox.h"
#include "Src/Diorel/Core/Replay/Replay.h"

struct FT_FaceRec_;
struct FT_SizeRec_;

namespace BV::Diorel::Resources {
class BinFileProvider;
}

namespace BV::Diorel::Primitives {

class Glyph;
class OutlineGlyph;

class Font : public Asset, public IReplayResource {
public:
    static constexpr std::string_view typeNameString = "Asset.Font";
    static int32_t getVisibility() { return 100; }

    // Neither a file nor a platform font until given one.
    explicit Font(Scene* scene);
    Font(Scene* scene, const BV::uid& id);
    Font(Scene* scene, std::string systemFontName);
    ~Font() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    int32_t getReplayResourceKind() const override { return 0; }

    // Makes sure the font has a face and a size object; true when it has both.
    bool load();
    // Every query below throws BV::Exception "Font failed to load" when load() fails.
    std::vector<std::shared_ptr<OutlineGlyph>> getGlyphsForText(const std::string& text);
    // In unscaled font units; 0 without kerning data or for a missing glyph.
    float getKerningValue(const std::shared_ptr<Glyph>& left, const std::shared_ptr<Glyph>& right);
    BoundingBox getBoundingBox();
    int getUnitsPerEm();
    float getAscender();
    float getDescender();
    float getDefaultLineSpace();
    float getUnderlinePosition();
    float getUnderlineThickness();
    std::string getPostscriptName();
    std::string getFamilyName();
    std::string getStyleName();
    std::string toString() const override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override { visitor->visit(this); }

    bool isSystemFont() const { return isSystemFont_; }
    const std::string& getSystemFontName() const { return systemFontName_; }
    const std::shared_ptr<Resources::BinFileProvider>& getProvider() const { return provider_; }
    void setProvider(std::shared_ptr<Resources::BinFileProvider> provider) { provider_ = std::move(provider); }
    const std::string& getKeyPath() const { return keyPath_; }
    FT_FaceRec_* getFace() const { return face_; }

    struct ReplayEntry {
        std::string keyPath;
        std::string systemFontName;
        static constexpr bool kReplayPrimitiveType = false;
        static void registerSchema(ReplayReflect& reflect);
    };
    struct ReplayTable {
        std::vector<ReplayEntry> entries;
        static constexpr bool kReplayPrimitiveType = false;
        static void registerSchema(ReplayReflect& reflect);
    };
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Fonts read from key paths go through the context (none: they stay unread).
    static void updateResourcesFromReplay(const ReplayTable* table, std::vector<std::shared_ptr<Font>>& fonts,
                                          ReplayResourceLoader& loader, Scene* scene = nullptr,
                                          Serialization::IDeserializationContext* context = nullptr);

    static void bindScript(Scripting::Binder& binder);

private:
    // Frees the size object while its face lives; the face's end frees it otherwise.
    void releaseSize();
    void requireLoaded();

    std::shared_ptr<Resources::BinFileProvider> provider_;
    FT_FaceRec_* face_ = nullptr;
    FT_SizeRec_* size_ = nullptr;
    std::weak_ptr<const void> faceLifetime_;
    bool isSystemFont_ = false;
    std::string systemFontName_;
    std::string keyPath_;
};

}  // namespace BV::Diorel::Primitives
