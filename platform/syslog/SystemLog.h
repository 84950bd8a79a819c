// The system log: syslog(3) behind a sink that tests can replace.
#pragma once
#include <functional>
#include <string_view>

namespace Platform::Syslog {

// Receives one finished line with its syslog priority.
using Sink = std::function<void(int priority, std::string_view line)>;

// Replaces the sink (an empty sink restores syslog), also while other threads log:
// it returns once no line is in the old sink any more. A sink must not log itself.
void setSink(Sink sink);

// Formats and writes one line; never throws. A line that would reach nobody
// (no sink, and syslog has no daemon to write to or masks its priority) is not
// even formatted.
void log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether a line of this priority would be written now. Syslog's socket is
// looked for at most once a second.
bool writes(int priority);

// Opens and closes the process's connection to syslog (the identity string
// must outlive the connection).
void open(const char* identity, int option, int facility);
void close();

// Where `writes` looks for syslog's socket (null: the system's again).
void setLogSocketPathForTesting(const char* path);

}  // namespace Platform::Syslog
