// A private temporary folder for service sockets, set as the message
// layer's socket folder for the life of the object. It sits under /tmp so
// that socket paths stay short.
#pragma once
#include <stdlib.h>

#include <string>

#include "platform/xpc/XpcLinux.h"
#include "testing/base/TempFolder.h"

namespace QuorTesting {

class TempSocketFolder {
public:
    TempSocketFolder() : path(folder_.path()) { ::setenv(Platform::Xpc::SOCKET_DIR_ENV, path.c_str(), 1); }
    ~TempSocketFolder() { ::unsetenv(Platform::Xpc::SOCKET_DIR_ENV); }
    TempSocketFolder(const TempSocketFolder&) = delete;
    TempSocketFolder& operator=(const TempSocketFolder&) = delete;

private:
    TempFolder folder_{"/tmp"};

public:
    const std::string path;
};

}  // namespace QuorTesting
