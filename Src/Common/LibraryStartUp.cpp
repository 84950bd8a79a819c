/*
 * Keeps one process-wide, mutex-guarded list of library names, filled as initialisers report and
 * consulted by code that depends on them. The queries and the throwing check read the same record,
 * so one thread may ask while another reports. Names match only when spelled exactly alike.
 */
#include "Src/Common/LibraryStartUp.h"

#include "Src/Common/ExceptionBase.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace BV::StartUp {

namespace {

struct Initialised {
    std::mutex mutex;
    std::vector<std::string> libraries;  // in the order they ran; a few dozen at most
};

Initialised& initialised() {
    static Initialised* instance = new Initialised;  // asked from thread-exit code too
    return *instance;
}

}  // namespace

void libraryInitialised(std::string_view library) {
    Initialised& record = initialised();
    std::lock_guard lock(record.mutex);
    // A repeated report is ignored, so a library keeps the position of its first one.
    if (std::find(record.libraries.begin(), record.libraries.end(), library) == record.libraries.end())
        record.libraries.emplace_back(library);
}

bool isInitialised(std::string_view library) {
    Initialised& record = initialised();
    std::lock_guard lock(record.mutex);
    return std::find(record.libraries.begin(), record.libraries.end(), library) != record.libraries.end();
}

std::vector<std::string> initialisedLibraries() {
    Initialised& record = initialised();
    std::lock_guard lock(record.mutex);
    return record.libraries;
}

void requireInitialised(std::string_view library, std::string_view user) {
    if (isInitialised(library))
        return;
    // The message is built only on failure, after isInitialised has released the lock.
    throw Exception(std::string(user) + " needs " + std::string(library) +
                    ", whose initialiser did not run: the program's main calls BV::StartUp::initialiseProgram() "
                    "first, and the program links " +
                    std::string(library));
}

}  // namespace BV::StartUp
