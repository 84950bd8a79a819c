#pragma once
// The crash-report client: handlers for the fatal signals that write a short
// report (signal, time, stack) into a folder, then let the signal end the
// process as it would have.

#include <string>

namespace Platform::CrashReport {

// Installs the handlers; reports go to "<folder>/crash-<pid>-<time>.txt". False
// when the folder cannot be made. Calling it again moves the folder.
bool start(const std::string& folder);
// The report file the next crash writes, empty before start().
std::string reportPath();
// Ends the process through the handlers, as a real crash would.
[[noreturn]] void generateTestCrash();

}  // namespace Platform::CrashReport
