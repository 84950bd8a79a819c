#pragma once
// Providers of binary lens files. BinFileProvider names a file of the lens; the
// device-dependent one names a remote asset, which the host chooses and downloads for the
// device, through the scene's asset system.

#include <memory>
#include <string>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

class BinFileProvider : public ResourceProvider<Primitives::BinFile> {
public:
    static constexpr const char* TYPE_NAME = "Provider.BinFileProvider";

    BinFileProvider(Scene* scene, const IO::FileInfo& info = IO::FileInfo());

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || ResourceProvider<Primitives::BinFile>::isOfType(name);
    }
    LoadStatus getLoadStatus() const override { return loadStatus_; }
    // A different file drops the held one.
    void setFileInfo(const IO::FileInfo& info);
    // A name below the provider's base folder.
    void setFileName(const std::string& name);
    const std::string& getFileName() const { return fileInfo_.name; }
    const IO::FileInfo& getFileInfo() const { return fileInfo_; }

    // Holds the file's description (nothing is read); an empty name does nothing.
    void load(LoadHint hint) override;
    void clear() override;
    Primitives::BinFile* acquireInternal() override { return file_.get(); }
    const std::shared_ptr<Primitives::BinFile>& getFile() const { return file_; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

protected:
    IO::FileInfo fileInfo_;
    std::shared_ptr<Primitives::BinFile> file_;
};

class DeviceDependentBinFileProvider final : public BinFileProvider {
public:
    static constexpr const char* DEVICE_TYPE_NAME = "Provider.DeviceDependentBinFileProvider";

    explicit DeviceDependentBinFileProvider(Scene* scene, std::string assetId = std::string());

    std::string getTypeName() const override { return DEVICE_TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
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
