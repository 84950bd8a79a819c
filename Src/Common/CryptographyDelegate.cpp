/*
 * Fills a string with random bytes from the kernel, asking again until the requested count is
 * reached.
 */
#include "Src/Common/CryptographyDelegate.h"

#include "Src/Common/ExceptionBase.h"

#include <sys/random.h>

#include <cerrno>

namespace BV {

std::string CryptographyDelegate::secureRandomBytes(std::uint64_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked, so each pass continues after those already
        // written.
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Exception("CryptographyDelegate:: couldn't generate bytes");
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace BV
