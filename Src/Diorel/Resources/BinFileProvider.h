#pragma once
// The device-dependent binary file provider: it names a remote asset, which the host
// chooses and downloads for the device, through the scene's asset system. The provider of
// a lens file it builds on is Primitives/BinFileProvider.h.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/BinFileProvider.h"

namespace BV::Diorel::Resources {

class DeviceDependentBinFileProvider final : public BinFileProvider {
public:
    static constexpr const char* DEVICE_TYPE_NAME = "Provider.DeviceDependentBinFileProvider";
    static int32_t getVisibility() { return 100; }

    explicit DeviceDependentBinFileProvider(Scene* scene, std::string assetId = std::string());

    std::string_view getTypeName() const override { return DEVICE_TYPE_NAME; }
    bool isOfType(std::string_view name) const override {
        return name == DEVICE_TYPE_NAME || BinFileProvider::isOfType(name);
    }
    // Asks the asset system for the asset: Loading until it answers. A failed download, or
    // an answer that is no binary asset, is logged and leaves the provider Idle and failed:
    // it asks again only after clear() or a new record, so a lens is never kept waiting.
    void load(LoadHint hint) override;
    void clear() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    const std::string& getAssetId() const { return assetId_; }
    bool hasFailed() const { return failed_; }

private:
    void fail(const char* format);

    std::string assetId_;
    bool failed_ = false;
};

}  // namespace BV::Diorel::Resources
