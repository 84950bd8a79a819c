// The binary object reader over any bytes: a clear error or an object, never a crash,
// hang or leak. Seeds: plain and scrambled files of the tests' classes.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Object.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"

namespace {

// A record may refer back to an object whose record is still open, so a file can hold a
// cycle of references, which reference counts never free. Its owner breaks such links
// before letting the objects go; so does this, and whatever is left must free itself.
void breakLinks(BV::Object object, std::unordered_set<void const*>& seen) {
    if (object.isNone() || !seen.insert(BV::Detail::ObjectDetails::block(object)).second)
        return;
    std::vector<BV::Property> links;
    BV::ObjectHelper::visitWith(object, [&links](BV::Object const&, BV::Property const& property) {
        if (property.descriptor()->holdsObject())
            links.push_back(property);
        return true;
    });
    for (BV::Property const& property : links) {
        breakLinks(object.getObjectValue(property), seen);
        object.clearValue(property);
    }
    if (BV::isInstance<BV::List<BV::Object>>(object)) {
        BV::List<BV::Object> list = BV::object_cast<BV::List<BV::Object>>(object);
        for (BV::Object const& element : list)
            breakLinks(element, seen);
        list.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    BV::IO::MemoryStream stream(data, static_cast<int>(size));
    BV::IO::BinaryFormatter formatter;
    BV::Object object = formatter.deserialize(stream);
    if (object.isNone() == false && formatter.hasLastError())
        __builtin_trap();  // a failed read returns the none object
    std::unordered_set<void const*> seen;
    breakLinks(object, seen);
    return 0;
}
