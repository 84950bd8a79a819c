/*
 * Loads, copies and serializes a script whose text is kept plain in memory. Scrambling happens
 * only at the edges: text is deciphered as it comes in from a file or a record, and enciphered
 * again on writing when the flag is set. The scrambler belongs to each script and is replaced on
 * demand when absent.
 */
#include "Src/Diorel/Primitives/Script.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Primitives/SceneSystemMakers.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key IS_ENCRYPTED("value");
constexpr Serialization::Key TEXT("scriptText");
constexpr Serialization::Key TYPE("scriptType");
}  // namespace Keys
// The reading table and the writing table below must mirror each other, and their numbers must
// match ScriptType.
const Serialization::EnumNames& typeNames() {
    static const Serialization::EnumNames NAMES{{"Lua", 0}, {"JavaScript", 1}};
    return NAMES;
}
const Serialization::EnumValueNames& typeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "Lua"}, {1, "JavaScript"}};
    return TEXTS;
}
}  // namespace

// Only the text and the flag are set here: the type stays Unset and the name empty until the
// setters are called.
Script::Script(IO::File& file, bool isEncrypted) : isEncrypted_(isEncrypted) {
    text_ = file.readAllText();
    if (isEncrypted)
        scrambler().decrypt(text_, text_);
}

// scrambler_ is left out of the list, so its default initialiser runs and gives the copy a new
// one.
Script::Script(const Script& other)
    : Serialization::ISerializable(other),
      Common::Resources::IResource(other),
      text_(other.text_),
      type_(other.type_),
      fileName_(other.fileName_),
      isEncrypted_(other.isEncrypted_) {}

// The target keeps the scrambler it already has; only the script's data is taken over.
Script& Script::operator=(const Script& other) {
    if (this != &other) {
        text_ = other.text_;
        type_ = other.type_;
        fileName_ = other.fileName_;
        isEncrypted_ = other.isEncrypted_;
    }
    return *this;
}

Script::~Script() = default;

// Asking first lets a script be constructed in a program without that library, where
// makeScriptScrambler() would throw.
std::unique_ptr<Infrastructure::IEncryptor> Script::ownScrambler() {
    return StartUp::isInitialised("vistrel_scene_systems") ? makeScriptScrambler() : nullptr;
}

Infrastructure::IEncryptor& Script::scrambler() {
    // Null when the library was not initialised at construction, and also after this script was
    // moved from.
    if (!scrambler_)
        scrambler_ = makeScriptScrambler();
    return *scrambler_;
}

// Each field is stored as soon as it is read: a read that fails keeps what came before it.
// The text is stored once it is plain, so a text that does not decipher leaves the old one.
void Script::read(Serialization::IDeserializationContext* context) {
    // The flag comes first because it decides whether the text read next must be deciphered.
    isEncrypted_ = context->readBool(Keys::IS_ENCRYPTED, false);
    std::string text = context->readString(Keys::TEXT);
    if (isEncrypted_)
        scrambler().decrypt(text, text);
    text_ = std::move(text);
    type_ = static_cast<ScriptType>(context->readEnum(Keys::TYPE, typeNames()));
}

void Script::write(Serialization::ISerializationContext* context) {
    context->writeBool(Keys::IS_ENCRYPTED, isEncrypted_);
    // Enciphering goes into a local copy, so text_ stays plain and the script remains usable after
    // a save.
    std::string text = text_;
    if (isEncrypted_)
        scrambler().encrypt(text_, text);
    context->writeString(Keys::TEXT, text);
    context->writeEnum(Keys::TYPE, static_cast<int32_t>(type_), typeTexts());
}

}  // namespace BV::Diorel::Primitives
