/*
 * Implements a pipeline stage that leaves a trace of its calls: one named a adds "init a", "a" and
 * "release a" to a log that several stages can share, which makes their relative order visible.
 * Switches set beforehand decide how initialize ends.
 */
#include "Src/BrevantTracking/Pipeline/tests/TestStages.h"

#include <stdexcept>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"

namespace BV {

template <>
struct ObjectFields<Testing::RecordingStage> {
    std::string name;
    std::shared_ptr<Testing::StageLog> log;
    std::shared_ptr<Testing::Gate> gate;
    bool fail = false;
    bool raise = false;
};

}  // namespace BV

namespace BV::Testing {
namespace {

using RecordingFields = Detail::VirtualObjectFields<RecordingStage>;
RecordingFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<RecordingFields>(object); }
}  // namespace

RecordingStage::RecordingStage() {
    Detail::ObjectDetails::emplaceFields<RecordingFields>(*this);
    Detail::ObjectDetails::setClass<RecordingStage>(*this);
}

RecordingStage::RecordingStage(std::string name, std::shared_ptr<StageLog> log) : RecordingStage() {
    // Copied, not moved, since setName below reads the parameter again.
    fieldsOf(*this).name = name;
    fieldsOf(*this).log = std::move(log);
    ObjectHelper::setName(*this, String(name));
}

bool RecordingStage::initialize(PipelineContext&) {
    RecordingFields& f = fieldsOf(*this);
    // Waiting comes ahead of the log entry, so this stage's "init" appears only once the gate is
    // open.
    if (f.gate)
        f.gate->wait();
    // Recorded before the outcome is decided, so attempts that throw or answer false show up too.
    f.log->add("init " + f.name);
    if (f.raise)
        throw std::domain_error("cannot initialise " + f.name);
    return !f.fail;
}

void RecordingStage::deinitialize() { fieldsOf(*this).log->add("release " + fieldsOf(*this).name); }

bool RecordingStage::execute(Frame&) {
    fieldsOf(*this).log->add(fieldsOf(*this).name);
    return true;
}

void RecordingStage::failInitialize(bool fail) { fieldsOf(*this).fail = fail; }
void RecordingStage::throwOnInitialize(bool raise) { fieldsOf(*this).raise = raise; }
void RecordingStage::waitBeforeInitialize(std::shared_ptr<Gate> gate) { fieldsOf(*this).gate = std::move(gate); }

}  // namespace BV::Testing
