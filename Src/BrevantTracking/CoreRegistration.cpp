// Keeps every class of this package registered in every program that links it: static
// registrations live in object files that a program may otherwise never pull from the
// archive, and descriptions name classes that no code mentions.

#include "Src/BrevantTracking/CoreRegistration.h"

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/Base64Stream.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/BufferedStream.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/HashSerializer.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"
#include "Src/BrevantTracking/Tracking/ThreadPoolBuilder.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {
void registerCoreClasses() {
    // The core's classes register with their properties at start-up; these are the ones
    // descriptions name that may have no property of their own registered yet.
    static Type const REGISTERED[] = {
        Detail::registerClass<DependencyGraph>(),
        Detail::registerClass<Builder>(),
    };
    (void)REGISTERED;
}
}  // namespace BV

namespace {
// One property or function of each file whose classes register where they are defined:
// kept here, the program pulls those files in with this one.
[[gnu::used]] void const* const REGISTERING_FILES[] = {
    &BV::Builder::PlaceholderProperty,
    &BV::DependencyGraph::NodesProperty,
    &BV::ObjectHelper::NameProperty,
    &BV::IO::BinaryFormatter::ObfuscateProperty,
    &BV::IO::XmlSerializer::DictionaryProperty,
    &BV::IO::Formatter::LastErrorProperty,
    &BV::AsyncHelper::AsyncRunnerFunctionProperty,
    &BV::ThreadPool::ThreadPoolProperty,
    &BV::ThreadPoolBuilder::MaxThreadsProperty,
    reinterpret_cast<void const*>(&BV::IO::Base64Stream::encode),
    reinterpret_cast<void const*>(&BV::ObjectHelper::computeDataHash),
    reinterpret_cast<void const*>(&BV::registerCoreClasses),
};
}  // namespace

namespace BV::StartUp {

// vistrel_bt_core's initialiser, called by the start-up of every program that links it.
void initialiseTrackingCore() { BV::registerCoreClasses(); }

}  // namespace BV::StartUp
