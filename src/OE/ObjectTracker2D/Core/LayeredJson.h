/*
 * Gives each supported value type a named wrapper around jsonReaderRead, so that callers state the
 * type they expect and do not handle the lookup order themselves. The plain wrappers write into a
 * variable of the caller, while the OrDefault ones take the default by value and return the
 * result. Nothing is cached; each call reads from the two readers passed in.
 */
#pragma once
// Layered configuration reads: a key in the device-class section wins over the
// same key in the general section; a key in neither leaves the destination
// (or gives the explicit default). Wrong JSON types throw the JSON library's
// type error. Child sections are chosen whole (jsonReaderChildOrDefault).

#include <string>
#include <vector>

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE {

// The wrappers take device, general, key, whereas jsonReaderRead takes device, key, general. Both
// readers have the same type, so swapping them still compiles but reverses which section wins.
inline void jsonReaderLayeredFloat(const JsonFileReader& device, const JsonFileReader& general, const std::string& key,
                                   float& out) {
    jsonReaderRead(device, key, general, out);
}
// Set out before the call: if it holds 4 and neither section has the key, it still holds 4
// afterwards.
inline void jsonReaderLayeredInt(const JsonFileReader& device, const JsonFileReader& general, const std::string& key,
                                 int& out) {
    jsonReaderRead(device, key, general, out);
}
inline void jsonReaderLayeredBool(const JsonFileReader& device, const JsonFileReader& general, const std::string& key,
                                  bool& out) {
    jsonReaderRead(device, key, general, out);
}
inline void jsonReaderLayeredString(const JsonFileReader& device, const JsonFileReader& general, const std::string& key,
                                    std::string& out) {
    jsonReaderRead(device, key, general, out);
}
// fallback is both the default and the destination of the read. Being a by-value copy, it can be
// overwritten without touching the caller's string, and it comes back as passed when the key is
// absent.
inline std::string jsonReaderLayeredStringOrDefault(const JsonFileReader& device, const JsonFileReader& general,
                                                    const std::string& key, std::string fallback) {
    jsonReaderRead(device, key, general, fallback);
    return fallback;
}
inline void jsonReaderLayeredFloatVector(const JsonFileReader& device, const JsonFileReader& general,
                                         const std::string& key, std::vector<float>& out) {
    jsonReaderRead(device, key, general, out);
}
// The default is given as a whole vector, and a literal such as {0.5f, 0.5f} can be passed
// directly.
inline std::vector<float> jsonReaderLayeredFloatVectorOrDefault(const JsonFileReader& device,
                                                                const JsonFileReader& general, const std::string& key,
                                                                std::vector<float> fallback) {
    jsonReaderRead(device, key, general, fallback);
    return fallback;
}
inline void jsonReaderLayeredStringVector(const JsonFileReader& device, const JsonFileReader& general,
                                          const std::string& key, std::vector<std::string>& out) {
    jsonReaderRead(device, key, general, out);
}
inline std::vector<std::string> jsonReaderLayeredStringVectorOrDefault(const JsonFileReader& device,
                                                                       const JsonFileReader& general,
                                                                       const std::string& key,
                                                                       std::vector<std::string> fallback) {
    // As fallback is a parameter, returning it moves the strings out and does not copy them.
    jsonReaderRead(device, key, general, fallback);
    return fallback;
}

}  // namespace OE
