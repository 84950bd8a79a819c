// A private temporary folder for service sockets, set as the message
// layer's socket folder for the life of the object.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/xpc/XpcLinux.h"

namespace QuorTesting {

class TempSocketFolder {
 public:
  TempSocketFolder() {
    char pattern[] = "/tmp/quor-relay-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);  // mode 0700
    path = made ? made : "";
    ::setenv(QuorXpc::SOCKET_DIR_ENV, path.c_str(), 1);
  }
  ~TempSocketFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    ::unsetenv(QuorXpc::SOCKET_DIR_ENV);
  }
  TempSocketFolder(const TempSocketFolder&) = delete;
  TempSocketFolder& operator=(const TempSocketFolder&) = delete;

  std::string path;
};

}  // namespace QuorTesting
