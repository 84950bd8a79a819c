#pragma once
// The provider of one lens script file: when loaded it holds the file's text as a
// JavaScript script named after the file.

#include <memory>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

namespace BV::Diorel::Resources {

using ScriptProvider = ResourceProvider<Primitives::Script>;

class FileScriptProvider final : public ScriptProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.FileScriptProvider";
    static int32_t getVisibility() { return 100; }

    explicit FileScriptProvider(Scene* scene) : ScriptProvider(scene) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ScriptProvider::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint hint) override;
    LoadStatus getLoadStatus() const override { return script_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    Primitives::Script* acquireInternal() override { return script_.get(); }
    void clear() override { script_.reset(); }
    void visit(IResourceProviderVisitor* visitor) override;

    // A lens file below the provider's base folder (location 0) or the engine's resources (1).
    void setFileInfo(const IO::FileInfo& info) { fileInfo_ = info; }
    const IO::FileInfo& getFileInfo() const { return fileInfo_; }

private:
    IO::FileInfo fileInfo_;
    std::shared_ptr<Primitives::Script> script_;
};

}  // namespace BV::Diorel::Resources
