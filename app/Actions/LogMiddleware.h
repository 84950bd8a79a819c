#pragma once
// Writes one log line for every action but the per-frame and per-gesture ones,
// and passes every action on unchanged.

#include <set>

#include "app/Bureau/Middleware.h"

namespace VCam {

class LogMiddleware : public Bureau::Middleware {
    Q_OBJECT
public:
    LogMiddleware();
    std::shared_ptr<Bureau::Action> process(std::shared_ptr<Bureau::Action> action) override;

private:
    std::set<int> unloggedTypes_;
};

}  // namespace VCam
