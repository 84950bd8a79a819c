#include "Src/BrevantTracking/Tracking/ThreadPoolBuilder.h"

#include <thread>

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"

namespace BV {

Property const ThreadPoolBuilder::MaxThreadsProperty = Detail::makeProperty<ThreadPoolBuilder, int>(
    "MaxThreads", PropertyFlags::ORDINARY, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));

ThreadPoolBuilder::ThreadPoolBuilder() { Detail::ObjectDetails::setClass<ThreadPoolBuilder>(*this); }

Object ThreadPoolBuilder::build() const { return ThreadPool(getMaxThreads()); }

int ThreadPoolBuilder::getMaxThreads() const { return Detail::readValue<int>(*this, MaxThreadsProperty); }

void ThreadPoolBuilder::setMaxThreads(int threads) { Detail::writeValue(*this, MaxThreadsProperty, threads); }

}  // namespace BV
