#pragma once
// The options of a persisted write: a plain value read when the write is called. Setters
// store any value; the write checks them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Infrastructure {

class StorageOptions final : public ScriptObject {
public:
    // 0 is unset and has no script name.
    enum class StorageScope : int32_t { User = 1, Session = 2, Global = 3 };
    enum class WritePermissions : int32_t { User = 1, Session = 2, Global = 3 };

    ~StorageOptions() override;
    static std::shared_ptr<StorageOptions> create();
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "StorageOptions"; }

    StorageScope getScope() const { return scope_; }
    void setScope(StorageScope scope) { scope_ = scope; }
    WritePermissions getWritePermissions() const { return writePermissions_; }
    void setWritePermissions(WritePermissions permissions) { writePermissions_ = permissions; }
    const std::string& getDataPolicy() const { return dataPolicy_; }
    void setDataPolicy(std::string policy) { dataPolicy_ = std::move(policy); }

    static int32_t getVisibility();
    static void bindScript(Scripting::Binder& binder);

private:
    StorageScope scope_ = StorageScope{};
    WritePermissions writePermissions_ = WritePermissions{};
    std::string dataPolicy_;
};

}  // namespace BV::Diorel::Infrastructure
