#pragma once
// The application's types for Qt's meta-type system (queued signals, action
// payloads in QVariants) and for QML, and the byte-size literals.

#include "app/Foundation/ByteSizes.h"

namespace VCam::MetaTypes {

// Before the application object exists.
void registerMetaTypes();
// Before the main QML file is loaded.
void registerQmlTypes();

}  // namespace VCam::MetaTypes
