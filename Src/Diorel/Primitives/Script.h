#pragma once
// One loaded lens script: its source text, its language and the file it came from.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Primitives/IEncryptor.h"

namespace BV::IO {
class File;
}

namespace BV {
enum class ScriptType : int32_t { Lua = 0, JavaScript = 1, Unset = 0xffff };
}

namespace BV::Diorel::Primitives {

class Script final : public Serialization::ISerializable, public Common::Resources::IResource {
public:
    Script() = default;
    // The text is taken as plain; `isEncrypted` only says how it is stored.
    Script(std::string text, ScriptType type, bool isEncrypted = false)
        : text_(std::move(text)), type_(type), isEncrypted_(isEncrypted) {}
    // The whole text of the file, unscrambled when `isEncrypted` is set.
    Script(IO::File& file, bool isEncrypted);
    // A copy has a scrambler of its own.
    Script(const Script& other);
    Script& operator=(const Script& other);
    Script(Script&&) noexcept = default;
    Script& operator=(Script&&) noexcept = default;
    ~Script() override;

    // "value" (the text is scrambled), "scriptText", "scriptType". A scrambled script is
    // written scrambled again.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }

    const std::string& getText() const { return text_; }
    bool isEncrypted() const { return isEncrypted_; }
    void setIsEncrypted(bool isEncrypted) { isEncrypted_ = isEncrypted; }
    ScriptType getType() const { return type_; }
    void setType(ScriptType type) { type_ = type; }
    const std::string& getName() const { return fileName_; }
    void setName(std::string name) { fileName_ = std::move(name); }

private:
    // Made with the script by the scene systems' maker (SceneSystemMakers.h); in a program
    // without them, when first needed, failing then naming them.
    static std::unique_ptr<Infrastructure::IEncryptor> ownScrambler();
    Infrastructure::IEncryptor& scrambler();

    std::unique_ptr<Infrastructure::IEncryptor> scrambler_ = ownScrambler();
    std::string text_;
    ScriptType type_ = ScriptType::Unset;
    std::string fileName_;
    bool isEncrypted_ = false;
};

}  // namespace BV::Diorel::Primitives
