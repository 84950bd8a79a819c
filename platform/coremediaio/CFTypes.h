// Concrete CoreFoundation object kinds (C++ side of the runtime).
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/coremediaio/CFObject.h"

struct CFStringImpl : QuorCF::CFObject {
  std::string text;  // UTF-8
  CFTypeID typeId() const override { return QuorCF::TypeIds::STRING; }
  bool equals(const CFObject& other) const override;
};

// The value lives in one field only: real when isFloat is set, integer otherwise, so readers test
// isFloat first.
struct CFNumberImpl : QuorCF::CFObject {
  bool isFloat = false;
  int64_t integer = 0;
  double real = 0;
  CFTypeID typeId() const override { return QuorCF::TypeIds::NUMBER; }
  bool equals(const CFObject& other) const override;
};

// Pairs stay in insertion order and are searched linearly with CFEqual. CFDictionarySetValue keeps
// keys unique and non-null; a value may be null.
struct CFDictionaryImpl : QuorCF::CFObject {
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // both retained
  ~CFDictionaryImpl() override;
  CFTypeID typeId() const override { return QuorCF::TypeIds::DICTIONARY; }
};

// Elements may be null: they still count towards the length, and the destructor skips them.
struct CFArrayImpl : QuorCF::CFObject {
  std::vector<CFTypeRef> values;  // retained
  ~CFArrayImpl() override;
  CFTypeID typeId() const override { return QuorCF::TypeIds::ARRAY; }
};

struct CFUUIDImpl : QuorCF::CFObject {
  std::array<uint8_t, 16> bytes{};
  CFTypeID typeId() const override { return QuorCF::TypeIds::UUID; }
  bool equals(const CFObject& other) const override;
};
