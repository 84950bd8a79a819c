#pragma once
// The configuration handling every filter shares: Initialize makes a fresh
// configuration with its defaults and loads it (device class 2; filter
// sections have no device sections), the stage lives in the configuration.

#include <memory>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D {

template <class Config>
class ConfiguredFilter : public IFilter {
public:
    bool Initialize(const std::shared_ptr<JsonFileReader>& reader) override {
        config_ = std::make_unique<Config>();
        return config_->Load(reader, TargetDeviceClass(2));
    }
    // Takes over a non-empty configuration without loading; an empty one changes nothing.
    void Initialize(std::unique_ptr<Config>& config) {
        if (config)
            config_ = std::move(config);
    }
    void SetFilteringStage(FilteringStage stage) override {
        if (config_)
            config_->stage = stage;
    }
    FilteringStage GetFilteringStage() const override { return config_ ? config_->stage : FilteringStage::Undefined; }

    const Config* config() const { return config_.get(); }

protected:
    std::unique_ptr<Config> config_;
};

}  // namespace OE::ObjectTracker2D
