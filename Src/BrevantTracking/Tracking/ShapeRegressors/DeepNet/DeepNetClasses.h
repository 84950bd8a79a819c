#pragma once

namespace BV {

// Registers DeepNetRegressor and DeepNetRegressorBuilder, and through
// registerRegressorsExtraClasses the flow, motion and skull classes, with the object
// model by name; safe to call any number of times from any thread.
void registerDeepNetClasses();

}  // namespace BV
