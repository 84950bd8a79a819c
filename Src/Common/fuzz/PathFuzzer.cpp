// Path handling takes names from lenses: it must never crash, and a name
// that joinInsideRoot accepts must stay under its root once normalised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string root = split == std::string::npos ? "/lens/" : input.substr(0, split);
    std::string name = split == std::string::npos ? input : input.substr(split + 1);
    try {
        BV::Utils::normalizedPath(input);
        auto joined = BV::Utils::joinInsideRoot(root, name);
        if (joined) {
            std::string normalRoot = BV::Utils::normalizedPath(root);
            std::string normalJoined = BV::Utils::normalizedPath(*joined);
            if (normalJoined.compare(0, normalRoot.size(), normalRoot) != 0)
                std::abort();
        }
    } catch (const BV::Exception&) {
        // Too many components: a documented refusal.
    }
    return 0;
}
