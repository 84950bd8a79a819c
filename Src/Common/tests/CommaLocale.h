#pragma once
// Switches the test process to a locale whose decimal separator is a comma,
// as a host application may do with setlocale(LC_ALL, ""). When the machine
// has none installed, one is compiled with localedef into a temporary folder.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "testing/base/TempFolder.h"

namespace BV::Testing {

class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_ALL, name) && isComma())
                return;
        const std::string& folder = folder_.emplace().path();
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") || !isComma())
            std::setlocale(LC_ALL, "C");
    }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True when printf now writes a decimal comma.
    static bool isComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    std::optional<QuorTesting::TempFolder> folder_;
};

}  // namespace BV::Testing
