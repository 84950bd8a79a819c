/*
 * Maps detector names to functions that build them, in one registry for the whole process; each
 * entry makes a new object when run.
 */
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"

#include "src/OE/ObjectTracker2D/Detector/NeuralClassifierCounter.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralHandDetector.h"
#include "src/OE/ObjectTracker2D/Detector/SSDDetector.h"

namespace OE::ObjectTracker2D {

namespace {
// Gives every entry the same signature, whatever type it builds.
template <class T>
std::shared_ptr<IDetector> make() {
    return std::make_shared<T>();
}
}  // namespace

DetectorFactory::DetectorFactory()
    : registry_({
          {"SSDDetector", make<SSDDetector>},
          {"NeuralDetectorBase", make<NeuralDetectorBase>},
          {"NeuralHandDetector", make<NeuralHandDetector>},
          {"NeuralClassifierCounter", make<NeuralClassifierCounter>},
      }) {}

const DetectorFactory& DetectorFactory::Instance() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static const DetectorFactory* const instance = new DetectorFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
