#pragma once
// A lens's neural object-tracking model: a binary asset over the model's folder, whose
// "ot_config.json" names the objects, events, landmarks and rotations the model knows,
// how many objects it follows and, optionally, how its masks are refined. The scene file
// keeps a copy of that configuration, so a loaded scene need not read the file again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Rendering {
struct GuidedFilterParams;
}

namespace BV::Diorel::Primitives {

class ObjectTrackingAsset : public BinAsset {
public:
    static constexpr std::string_view typeNameString = "Asset.ObjectTrackingAsset";
    static int32_t getVisibility() { return 100; }
    static constexpr const char* CONFIG_FILE_NAME = "ot_config.json";

    struct Options {
        std::string folder;
        bool isDataReady = false;
        int32_t maxNumberOfObjectsToTrack = 1;
        std::vector<std::string> objectLabels;
        std::vector<std::string> eventLabels;
        std::vector<std::string> landmarkLabels;
        std::vector<std::string> rotationLabels;
        // Replaced, never changed in place: consumers may keep the record they took.
        std::shared_ptr<Rendering::GuidedFilterParams> guidedFilterParams;

        // Reads "ot_config.json" of `folder`. A file that cannot be opened throws
        // BV::FileNotFoundException, an invalid one BV::Exception "Invalid object tracking
        // config: " and the reason; either way the options stay as they were.
        void tryRead(const std::string& configFolder);
        // Whether the options hold a configuration, reading `folder` first when needed.
        bool readIfDataNotReady();
    };

    ObjectTrackingAsset(Scene* scene, const BV::uid& id,
                        std::shared_ptr<Resources::BinFileProvider> provider = nullptr);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || BinAsset::isOfType(name); }
    std::string toString() const override { return std::string(typeNameString); }
    void read(Serialization::IDeserializationContext* context) override;
    // Reads the configuration first when it is not loaded yet, so the scene carries it.
    void write(Serialization::ISerializationContext* context) override;
    // A fresh uid over the same provider with the same options; the guided-filter record is
    // duplicated, not shared.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    // Each getter reads the configuration first when it is not loaded and the folder is known.
    int32_t getMaxNumberOfObjectsToTrack() const;
    const std::vector<std::string>& getObjectLabels() const;
    const std::vector<std::string>& getEventLabels() const;
    const std::vector<std::string>& getLandmarkLabels() const;
    const std::vector<std::string>& getRotationLabels() const;
    std::shared_ptr<Rendering::GuidedFilterParams> getGuidedFilterParams() const;

    void setMaxNumberOfObjectsToTrack(int32_t count) { options_.maxNumberOfObjectsToTrack = count; }
    void setObjectLabels(std::vector<std::string> labels) { options_.objectLabels = std::move(labels); }
    void setEventLabels(std::vector<std::string> labels) { options_.eventLabels = std::move(labels); }
    void setLandmarkLabels(std::vector<std::string> labels) { options_.landmarkLabels = std::move(labels); }
    void setRotationLabels(std::vector<std::string> labels) { options_.rotationLabels = std::move(labels); }

    const Options& getOptions() const { return options_; }
    // The folder from the provider's file, when it yields one.
    void updateModelPath();
    // The folder afresh, then the configuration read again.
    void refreshConfig();

    static void bindScript(Scripting::Binder& binder);

private:
    // Loaded on first use, also by the const getters.
    mutable Options options_;
};

}  // namespace BV::Diorel::Primitives
