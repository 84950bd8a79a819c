// Runs the relay service program as a child process on the current socket
// folder, and waits until it listens on its socket.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/xpc/XpcLinux.h"
#include "testing/base/Eventually.h"

namespace QuorTesting {

class RelayProcess {
public:
    // With a listening descriptor, the relay inherits it as systemd's socket
    // activation hands it over (descriptor 3, LISTEN_PID and LISTEN_FDS).
    explicit RelayProcess(const std::string& binary, int inheritedListener = -1) {
        socketPath = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // A test that crashes must not leave its relay behind: it would keep the
            // socket, and every descriptor it inherited (a lock held by the test's
            // runner among them), open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != inheritedListener)
                    ::close(fd);
            if (inheritedListener >= 0) {
                // Already descriptor 3, dup2 would change nothing and leave it
                // close-on-exec: the relay would never see it.
                if (inheritedListener == 3)
                    ::fcntl(3, F_SETFD, 0);
                else
                    ::dup2(inheritedListener, 3);
                ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
                ::setenv("LISTEN_FDS", "1", 1);
            }
            ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The socket file appears before the relay listens on it, so it is ready
        // once a connection is taken.
        eventually([&] { return (ready() && listening()) || exited(); });
    }
    ~RelayProcess() { stop(); }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    bool ready() const {
        struct stat st {};
        return pid > 0 && ::stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    // Sends a signal without waiting (SIGSTOP makes a stuck relay).
    void signal(int signal) {
        if (pid > 0)
            ::kill(pid, signal);
    }
    // Ends the relay with a signal; returns its exit status (or -1).
    int stop(int signal = SIGTERM) {
        if (pid <= 0)
            return exitStatus;
        // A stopped relay takes the signal only once it runs: continued first. Never after
        // the signal: a relay already exiting may be stopping itself (the leak checker stops
        // the process to read it), and a continue then would leave that stop waiting for ever.
        ::kill(pid, SIGCONT);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // True once the relay has ended by itself (its status then in exitStatus).
    bool exited() {
        if (pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return false;
        pid = -1;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    int exitStatus = -1;

private:
    bool listening() const {
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        return connected;
    }

    pid_t pid = -1;
    std::string socketPath;
};

}  // namespace QuorTesting
