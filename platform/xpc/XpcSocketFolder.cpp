/*
 * Works out where a service's Unix socket lives and whether the folder around it may be used. The
 * path is first built from the name and the environment, then checkFolder judges the folder; the
 * public functions differ in how they treat a missing one. An empty path means failure. The user
 * id that listeners accept is kept here too, as an atomic.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/xpc/XpcLinux.h"

namespace Platform::Xpc {
namespace {

std::atomic<uid_t>& trusted() {
    static std::atomic<uid_t> uid{::geteuid()};
    return uid;
}

bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

bool checkFolder(const std::string& dir, bool create, std::string* error) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the S_ISDIR test even when it points
    // to a directory.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || !create)
            return fail(error, "socket folder " + dir + " is missing");
        // EEXIST is accepted because another process may make the folder between the two calls;
        // the second lstat then puts whatever is there through the same checks.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create " + dir);
        if (::lstat(dir.c_str(), &st) != 0)
            return fail(error, "cannot read " + dir);
    }
    if (!S_ISDIR(st.st_mode))
        return fail(error, dir + " is not a folder");
    if (st.st_uid != ::geteuid())
        return fail(error, dir + " belongs to another user");
    // Any group or other bit is refused: 0700 passes, while 0750 leaves 050 and fails.
    if (st.st_mode & 077)
        return fail(error, dir + " is open to other users");
    return true;
}

}  // namespace

void setTrustedPeerUid(uid_t uid) { trusted() = uid; }
uid_t trustedPeerUid() { return trusted(); }

namespace {

// The folder and socket path of a service, without looking at the folder.
std::string socketPathOf(const char* serviceName, std::string& dir, std::string* error) {
    // The name must stay a single path component directly below the folder.
    if (!serviceName || !*serviceName || std::strchr(serviceName, '/') || !std::strcmp(serviceName, ".") ||
        !std::strcmp(serviceName, "..")) {
        fail(error, "bad service name");
        return {};
    }
    if (const char* env = std::getenv(SOCKET_DIR_ENV); env && *env)
        dir = env;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = runtime;
    else
        dir = "/tmp/quor-xpc-" + std::to_string(::geteuid());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string path = dir + "/" + serviceName;
    // The terminating zero must fit too, so with the 108-byte sun_path of Linux the longest path
    // is 107 characters.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        fail(error, "socket path too long: " + path);
        return {};
    }
    return path;
}

}  // namespace

std::string serviceSocketPath(const char* serviceName, bool create, std::string* error) {
    std::string dir;
    std::string path = socketPathOf(serviceName, dir, error);
    if (path.empty() || !checkFolder(dir, create, error))
        return {};
    return path;
}

std::string awaitedServiceSocketPath(const char* serviceName, std::string* error) {
    std::string dir;
    std::string path = socketPathOf(serviceName, dir, error);
    struct stat st {};
    // When lstat fails the path is returned with its folder unchecked; socketFolderIsPrivate can
    // run the checks once the folder exists.
    if (path.empty() || (::lstat(dir.c_str(), &st) == 0 && !checkFolder(dir, false, error)))
        return {};
    return path;
}

bool socketFolderIsPrivate(const std::string& socketPath) {
    size_t slash = socketPath.rfind('/');
    // For "/name" the slash is at 0, so the root folder is checked; a path without a slash gives
    // false.
    return slash != std::string::npos && checkFolder(slash ? socketPath.substr(0, slash) : "/", false, nullptr);
}

}  // namespace Platform::Xpc
