// Concrete CoreFoundation object kinds (C++ side of the runtime).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/coremediaio/CFObject.h"

// Equality looks at the text, so two separately made strings with the same characters can match.
struct CFStringImpl : Platform::CF::CFObject {
    std::string text;  // UTF-8
    CFTypeID typeId() const override { return Platform::CF::TypeIds::STRING; }
    bool equals(const CFObject& other) const override;
};

// An integer 2 and a real 2.0 are expected to compare equal, so equals has to bridge the two
// representations.
struct CFNumberImpl : Platform::CF::CFObject {
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::NUMBER; }
    bool equals(const CFObject& other) const override;
};

struct CFDictionaryImpl : Platform::CF::CFObject {
    // A plain vector does not keep keys unique, so code that adds an entry must first look for an
    // equal key.
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // both retained
    // Has to give back both references of each entry, or keys and values outlive the dictionary.
    ~CFDictionaryImpl() override;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::DICTIONARY; }
};

struct CFArrayImpl : Platform::CF::CFObject {
    std::vector<CFTypeRef> values;  // retained
    ~CFArrayImpl() override;
    CFTypeID typeId() const override { return Platform::CF::TypeIds::ARRAY; }
};

struct CFUUIDImpl : Platform::CF::CFObject {
    std::array<uint8_t, 16> bytes{};
    CFTypeID typeId() const override { return Platform::CF::TypeIds::UUID; }
    bool equals(const CFObject& other) const override;
};
