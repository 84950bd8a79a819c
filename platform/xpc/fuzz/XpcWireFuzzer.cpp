// Feeds arbitrary packets (with up to two descriptors beside them) to the
// message decoder: it must refuse or decode, never crash, leak or hang, and
// anything it decodes must encode again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/xpc/internal/XpcWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<int> fds;
    for (int i = 0; i < data[0] % 3; ++i)
        fds.push_back(::memfd_create("fuzz", MFD_CLOEXEC));
    xpc_object_t message = Platform::Xpc::Wire::decode(data + 1, size - 1, fds);
    if (message) {
        Platform::Xpc::Wire::Encoded again;
        if (!Platform::Xpc::Wire::encode(message, again))
            __builtin_trap();
        xpc_release(message);
    }
    return 0;
}
