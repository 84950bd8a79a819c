#pragma once
// The marker providers (their base is Primitives/MarkerProvider.h): image markers name a
// lens file, location markers a location id with chunks; scannable codes only set their
// height.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Primitives/FileOwner.h"
#include "Src/Diorel/Primitives/MarkerProvider.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Resources {

// The settings every image or location marker shares.
class NaturalFeatureMarkerProvider : public MarkerProvider {
public:
    static constexpr const char* NATURAL_TYPE_NAME = "Provider.NaturalFeatureMarkerProvider";

    explicit NaturalFeatureMarkerProvider(Scene* scene);

    std::string_view getTypeName() const override { return NATURAL_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == NATURAL_TYPE_NAME || MarkerProvider::isOfType(name);
    }
    // "modelAspectRatio" (1 when missing), and when present the mode and the two weight lists.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    float getAspectRatio() const override { return aspectRatio_; }
    Tracking::NFT::ExtendedTrackingMode getExtendedTrackingMode() const override { return mode_; }
    void setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode mode) override { mode_ = mode; }
    void setExtendedTrackingFilterWeights(const std::vector<double>& measurement,
                                          const std::vector<double>& recursive) override;
    void setTrackingDebugConfig(const std::string& config) override { debugConfig_ = config; }
    void setMarkerHeight(float height) override { markerHeight_ = height; }
    const std::vector<double>& getMeasurementWeights() const { return measurementWeights_; }
    const std::vector<double>& getRecursiveWeights() const { return recursiveWeights_; }

    // Pose fusion is on with any extended tracking mode.
    void updateTrackingInfo(Tracking::NFT::ModelParams& target) const;

    static void bindScript(Scripting::Binder& binder);

protected:
    // The first natural-feature instance of that index and model.
    static std::optional<Infrastructure::MarkerInstance> findInstance(const Infrastructure::ITrackingFrame* frame,
                                                                      const std::string& model, int32_t index);

private:
    float aspectRatio_ = 0.0f;
    Tracking::NFT::ExtendedTrackingMode mode_ = Tracking::NFT::ExtendedTrackingMode::None;
    std::vector<double> measurementWeights_;
    std::vector<double> recursiveWeights_;
    std::string debugConfig_;
    float markerHeight_ = 1.0f;
};

// An image marker whose model is a lens file.
class FileBasedMarkerProvider final : public NaturalFeatureMarkerProvider, public FileOwner {
public:
    static constexpr const char* FILE_TYPE_NAME = "Provider.FileBasedMarkerProvider";
    static int32_t getVisibility() { return 100; }

    explicit FileBasedMarkerProvider(Scene* scene, const IO::FileInfo& info = IO::FileInfo());

    std::string_view getTypeName() const override { return FILE_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == FILE_TYPE_NAME || NaturalFeatureMarkerProvider::isOfType(name);
    }
    // Adds "fileinfo" (a lens or engine file; absolute places and ".." are refused).
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The model name: the normalised full path of the file.
    std::string getModelName() const;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    std::optional<Infrastructure::MarkerInstance> getMatchingInstance(const Infrastructure::ITrackingFrame* frame,
                                                                      int32_t index) const override;

    static void bindScript(Scripting::Binder& binder);
};

// A location marker: a mapped place named by its id, tracked from the chunks given to it.
class LocationMarkerProvider final : public NaturalFeatureMarkerProvider {
public:
    static constexpr const char* LOCATION_TYPE_NAME = "Provider.LocationMarkerProvider";

    LocationMarkerProvider(Scene* scene, std::string locationId);

    std::string_view getTypeName() const override { return LOCATION_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == LOCATION_TYPE_NAME || NaturalFeatureMarkerProvider::isOfType(name);
    }
    void setActiveChunks(const std::vector<std::string>& chunks) override;
    const std::set<std::string>& getActiveChunks() const { return activeChunks_; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    std::optional<Infrastructure::MarkerInstance> getMatchingInstance(const Infrastructure::ITrackingFrame* frame,
                                                                      int32_t index) const override;

    static void bindScript(Scripting::Binder& binder);

private:
    std::string locationId_;
    std::set<std::string> activeChunks_;
};

// A scannable code: the code tracker needs only the marker's height.
class QuorcodeMarkerProvider final : public MarkerProvider {
public:
    static constexpr const char* CODE_TYPE_NAME = "Provider.QuorcodeMarkerProvider";
    static int32_t getVisibility() { return 100; }

    explicit QuorcodeMarkerProvider(Scene* scene) : MarkerProvider(scene) {}

    std::string_view getTypeName() const override { return CODE_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == CODE_TYPE_NAME || MarkerProvider::isOfType(name);
    }
    void visit(IResourceProviderVisitor* visitor) override;

    uint32_t getTrackingRequirement() const override { return MarkerRequirements::SCANNABLE_CODE; }
    float getAspectRatio() const override { return 1.0f; }
    Tracking::NFT::ExtendedTrackingMode getExtendedTrackingMode() const override {
        return Tracking::NFT::ExtendedTrackingMode::None;
    }
    // "Not implemented yet." for the three natural-feature settings.
    void setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode mode) override;
    void setExtendedTrackingFilterWeights(const std::vector<double>& measurement,
                                          const std::vector<double>& recursive) override;
    void setTrackingDebugConfig(const std::string& config) override;
    void setMarkerHeight(float height) override { markerHeight_ = height; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    std::optional<Infrastructure::MarkerInstance> getMatchingInstance(const Infrastructure::ITrackingFrame* frame,
                                                                      int32_t index) const override;

    static void bindScript(Scripting::Binder& binder);

private:
    float markerHeight_ = 1.0f;
};

}  // namespace BV::Diorel::Resources
