#pragma once
// The application's types for Qt's meta-type system (queued signals, action
// payloads in QVariants) and for QML, and the byte-size literals.

namespace VCam::MetaTypes {

// Before the application object exists.
void registerMetaTypes();
// Before the main QML file is loaded.
void registerQmlTypes();

}  // namespace VCam::MetaTypes

constexpr unsigned long long operator""_KB(unsigned long long n) { return n << 10; }
constexpr unsigned long long operator""_MB(unsigned long long n) { return n << 20; }
