// Reads a binary object file (a path or "lns://archive@@entry", plain or scrambled) or
// an XML document, prints its object tree, writes it in the other format and prints
// its digest.
//
//   bt-object-tool <input> [<output>] [--plain]
//
// --plain writes binary output unscrambled.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "lns/ZFileSystem.h"

namespace {

using namespace BV;

// Reports an engine exception as a null handle, the way fopen reports failure. Exceptions of other
// types still pass through.
std::FILE* openThroughEngine(char const* path, char const* mode) {
    try {
        return Utils::openResourceFile(path, mode);
    } catch (Exception const&) {
        return nullptr;
    }
}

void indent(int depth) {
    for (int i = 0; i < depth; ++i)
        std::fputs("  ", stdout);
}

// Prints one object and recurses into its object-valued properties at depth + 2 and its list
// elements at depth + 1, so the indentation mirrors the nesting.
void print(Object const& object, int depth) {
    // Bounds the recursion for objects that reach themselves. Properties add 2 per level, so a
    // chain of them is cut after 32 levels below the root.
    if (depth > 64) {
        indent(depth);
        std::puts("...");
        return;
    }
    indent(depth);
    if (object.isNone()) {
        std::puts("None");
        return;
    }
    Type type = object.getType();
    std::string name(type.isNone() ? "(unregistered)" : type.getClassName().view());
    if (isInstance<String>(object))
        std::printf("%s \"%.*s\"\n", name.c_str(), static_cast<int>(object_cast<String>(object).size()),
                    object_cast<String>(object).view().data());
    else
        std::printf("%s\n", name.c_str());
    ObjectHelper::visitWith(object, [depth](Object const& owner, Property const& property) {
        Detail::PropertyBase* d = property.descriptor();
        indent(depth + 1);
        std::printf(".%.*s", static_cast<int>(property.getName().size()), property.getName().data());
        // A String is an object as well, but it is left to the text branch so that it prints on
        // its property's line.
        if (d->holdsObject() && !isInstance<String>(owner.getObjectValue(property))) {
            std::puts(":");
            print(owner.getObjectValue(property), depth + 2);
        } else if (d->hasTextForm()) {
            String text = owner.stringifyValue(property);
            std::printf(" = %.*s\n", text.size(), text.view().data());
        } else {
            std::puts(" (no text form)");
        }
        return true;
    });
    if (isInstance<List<Object>>(object)) {
        List<Object> list = object_cast<List<Object>>(object);
        for (int i = 0; i < list.size(); ++i)
            print(list[i], depth + 1);
    }
    // Serialises into a scratch stream just to learn how many bytes the object writes; the bytes
    // are then discarded.
    IO::MemoryStream payload;
    IO::BinaryFormatter formatter;
    Detail::DynamicView(object)->onSerialized(payload, formatter);
    if (payload.size()) {
        indent(depth + 1);
        std::printf("payload: %zu bytes\n", payload.size());
    }
}

// The first byte that is not a space, tab or line break decides. Empty or blank input returns
// false and so goes to the binary reader. The stream position is not moved.
bool isXml(IO::MemoryStream const& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = bytes.data()[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        return c == '<';
    }
    return false;
}

}  // namespace

// Runs the steps in order and returns 2 for a missing input, 1 when opening, reading or writing
// fails, and 0 otherwise.
int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    std::string input, output;
    bool plain = false;
    // Arguments may come in any order around --plain. The first other one is the input, and a
    // later one replaces the output.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--plain"))
            plain = true;
        else if (input.empty())
            input = argv[i];
        else
            output = argv[i];
    }
    if (input.empty()) {
        std::fputs("usage: bt-object-tool <input> [<output>] [--plain]\n", stderr);
        return 2;
    }
    // Must be set before the input stream below is constructed, so that its open goes through the
    // engine.
    IO::FileStream::fileOpenReadFunction = &openThroughEngine;
    // Declared outside the block so that the opened archive is held until main returns, and thus
    // while its entry is being read.
    std::shared_ptr<ResourceAccessor> archive;
    if (ZFileSystem::isZPath(input)) {
        try {
            archive =
                ZFileSystem::getFileSystem()->openArchive(ZFileSystem::adoptPath(ZFileSystem::splitPath(input).first));
        } catch (std::exception const& e) {
            std::fprintf(stderr, "cannot open the archive of %s: %s\n", input.c_str(), e.what());
            return 1;
        }
    }

    IO::FileStream file(String(input), IO::FileStream::MODE_READ, false);
    if (!file.canRead()) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }
    IO::MemoryStream bytes;
    char buffer[8192];
    // Copies in blocks until a read returns 0: 20000 bytes arrive as 8192, 8192 and 3616.
    for (std::size_t n; (n = file.readBuffer(buffer, 1, sizeof(buffer))) > 0;)
        bytes.writeBuffer(buffer, 1, n);
    // Writing left the position at the end, and the deserialiser has to start at the first byte.
    bytes.rewind();

    bool xml = isXml(bytes);
    IO::XmlSerializer xmlFormat;
    IO::BinaryFormatter binaryFormat;
    Object object = xml ? xmlFormat.deserialize(bytes) : binaryFormat.deserialize(bytes);
    // Refers to whichever formatter did the reading, so that the error text comes from the right
    // one.
    IO::Formatter& reader = xml ? static_cast<IO::Formatter&>(xmlFormat) : binaryFormat;
    if (object.isNone()) {
        std::fprintf(stderr, "%s: no object read%s%s\n", input.c_str(), reader.hasLastError() ? ": " : "",
                     reader.hasLastError() ? reader.getLastError().c_str() : "");
        return 1;
    }
    std::printf("%s document\n", xml ? "XML" : "binary");
    print(object, 0);

    if (!output.empty()) {
        IO::BinaryFormatter binaryOut;
        // Takes effect only for XML input, as binary input is written out as XML.
        binaryOut.setObfuscate(!plain);
        IO::XmlSerializer xmlOut;
        IO::Formatter& writer = xml ? static_cast<IO::Formatter&>(binaryOut) : xmlOut;
        if (!ObjectHelper::serializeObjectToFile(object, String(output), writer)) {
            std::fprintf(stderr, "cannot write %s%s%s\n", output.c_str(), writer.hasLastError() ? ": " : "",
                         writer.hasLastError() ? writer.getLastError().c_str() : "");
            return 1;
        }
        std::printf("wrote %s (%s)\n", output.c_str(), xml ? (plain ? "binary, plain" : "binary, scrambled") : "XML");
    }
    // Computed from the object in memory, not from the written file, so it is printed even when no
    // output was given.
    std::printf("digest %s\n", ObjectHelper::computeDataHash(object).c_str());
    return 0;
}
