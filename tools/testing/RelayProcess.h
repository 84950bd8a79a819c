// Runs the relay service program as a child process on the current socket
// folder, and waits for its socket to appear.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/xpc/XpcLinux.h"

namespace QuorTesting {

class RelayProcess {
 public:
  explicit RelayProcess(const std::string& binary) {
    socketPath = QuorXpc::serviceSocketPath("com.quor.AssistantService", false);
    pid = ::fork();
    if (pid == 0) {
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~RelayProcess() { stop(); }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool ready() const {
    struct stat st {};
    return pid > 0 && ::stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  // Ends the relay with a signal; returns its exit status (or -1).
  int stop(int signal = SIGTERM) {
    if (pid <= 0) return -1;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid = -1;
  std::string socketPath;
};

}  // namespace QuorTesting
