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
  // With a listening descriptor, the relay inherits it as systemd's socket
  // activation hands it over (descriptor 3, LISTEN_PID and LISTEN_FDS).
  explicit RelayProcess(const std::string& binary, int inheritedListener = -1) {
    socketPath = QuorXpc::serviceSocketPath("com.quor.AssistantService", false);
    pid = ::fork();
    if (pid == 0) {
      if (inheritedListener >= 0) {
        ::dup2(inheritedListener, 3);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
      }
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !ready() && !exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    if (pid <= 0) return exitStatus;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // True once the relay has ended by itself (its status then in exitStatus).
  bool exited() {
    if (pid <= 0) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    pid = -1;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  int exitStatus = -1;

 private:
  pid_t pid = -1;
  std::string socketPath;
};

}  // namespace QuorTesting
