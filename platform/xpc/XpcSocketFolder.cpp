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
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || !create)
            return fail(error, "socket folder " + dir + " is missing");
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create " + dir);
        if (::lstat(dir.c_str(), &st) != 0)
            return fail(error, "cannot read " + dir);
    }
    if (!S_ISDIR(st.st_mode))
        return fail(error, dir + " is not a folder");
    if (st.st_uid != ::geteuid())
        return fail(error, dir + " belongs to another user");
    if (st.st_mode & 077)
        return fail(error, dir + " is open to other users");
    return true;
}

}  // namespace

void setTrustedPeerUid(uid_t uid) { trusted() = uid; }
uid_t trustedPeerUid() { return trusted(); }

std::string serviceSocketPath(const char* serviceName, bool create, std::string* error) {
    if (!serviceName || !*serviceName || std::strchr(serviceName, '/') || !std::strcmp(serviceName, ".") ||
        !std::strcmp(serviceName, "..")) {
        fail(error, "bad service name");
        return {};
    }
    std::string dir;
    if (const char* env = std::getenv(SOCKET_DIR_ENV); env && *env)
        dir = env;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = runtime;
    else
        dir = "/tmp/quor-xpc-" + std::to_string(::geteuid());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!checkFolder(dir, create, error))
        return {};
    std::string path = dir + "/" + serviceName;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        fail(error, "socket path too long: " + path);
        return {};
    }
    return path;
}

}  // namespace Platform::Xpc
