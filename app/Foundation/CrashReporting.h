#pragma once
// The crash-report client of the application: started once at launch, reports
// land in "<data folder>/CrashReports".

namespace VCam::CrashReporting {

void setupCrashReporting();
// Ends the process through the client, for the test-crash shortcut.
[[noreturn]] void generateTestCrash();

}  // namespace VCam::CrashReporting
