#pragma once
// The provider of a binary lens file (or of an engine resource, or of a file the host
// downloaded): it holds the file's description, which a binary asset hands out.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

class BinFileProvider : public ResourceProvider<Primitives::BinFile> {
public:
    static constexpr const char* typeNameString = "Provider.BinFileProvider";
    static int32_t getVisibility() { return 100; }

    BinFileProvider(Scene* scene, const IO::FileInfo& info = IO::FileInfo());

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ResourceProvider<Primitives::BinFile>::isOfType(name);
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

}  // namespace BV::Diorel::Resources
