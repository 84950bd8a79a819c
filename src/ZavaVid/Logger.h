#pragma once
// The inference front end's log mask (same bits as the engine's: 1 error,
// 2 warning, 4 info, 8 debug). The vision core passes its mask on here.

namespace ZavaVid {

class Logger {
public:
    static void setLogLevel(int mask) noexcept;
    static int logLevel() noexcept;
    static bool isLevelEnabled(unsigned level) noexcept;
};

}  // namespace ZavaVid
