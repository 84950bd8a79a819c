#pragma once
// The description object that makes a pool of MaxThreads workers.

#include "Src/BrevantTracking/ComputationGraph/Builder.h"

namespace BV {

class ThreadPoolBuilder : public Builder {
    BV_OBJECT_HANDLE(ThreadPoolBuilder, Builder)

public:
    ThreadPoolBuilder();
    Object build() const override;
    int getMaxThreads() const;
    void setMaxThreads(int threads);

    static Property const MaxThreadsProperty;
};

}  // namespace BV
