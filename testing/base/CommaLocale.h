#pragma once
// Switches the test process to a locale whose decimal separator is a comma,
// as a host application may do with setlocale(LC_ALL, "") (a Qt application
// object does it). A fresh Debian installs no such locale, so when none is
// there one is compiled with localedef (the "locales" package's sources) into a
// temporary folder, once per process, and found through LOCPATH. A test checks
// active() first: in "C" it would test nothing.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/base/TempFolder.h"

namespace QuorTesting {

class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"LOCPATH", "LC_ALL"})
            if (const char* old = std::getenv(name))
                saved_.emplace_back(name, old);
            else
                saved_.emplace_back(name, std::nullopt);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_ALL, name) && isComma())
                return;
        const std::string& folder = compiledFolder();
        if (folder.empty()) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") || !isComma())
            std::setlocale(LC_ALL, "C");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        for (const auto& [name, value] : saved_)
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True when the process now writes a decimal comma (printf("%.1f", 1.5) is "1,5").
    bool active() const { return isComma(); }

    // Child processes started from now on take the locale from the environment
    // (LC_ALL; LOCPATH when it was compiled) until this ends.
    void exportToEnvironment() const {
        if (const char* name = std::setlocale(LC_ALL, nullptr))
            setenv("LC_ALL", name, 1);
    }

    static bool isComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    // The folder holding a compiled "de_DE.UTF-8", "" when localedef failed.
    static const std::string& compiledFolder() {
        static TempFolder folder;
        static const std::string compiled = [] {
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + folder.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
            return std::system(command.c_str()) == 0 ? folder.path() : std::string();
        }();
        return compiled;
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace QuorTesting
