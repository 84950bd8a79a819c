/*
 * Builds request records, giving each an id drawn from the engine clock and the default random
 * generator.
 */
#include "Src/Common/UriDelegate.h"

#include <random>

#include "Src/Common/NumberText.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/TimeMachine.h"

namespace BV {

namespace {
// At clock time 12.5 with a drawn fraction of 0.4 the number is 12.9, which NumberText::fixed then
// turns into text.
std::string drawRequestId() {
    std::uniform_real_distribution<double> fraction(0.1, 1.0);
    return NumberText::fixed(TimeMachine::_getAbsoluteTime() + fraction(Randomizer::getDefaultGenerator()));
}
}  // namespace

UriRequest::UriRequest(std::string uri_, std::string method_, UriData payload_, std::int32_t kind_,
                       std::shared_ptr<SafeCallback> callback_)
    : id(drawRequestId()),
      uri(std::move(uri_)),
      payload(std::move(payload_)),
      method(std::move(method_)),
      callback(std::move(callback_)),
      kind(kind_) {}

}  // namespace BV
