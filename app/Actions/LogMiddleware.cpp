#include "app/Actions/LogMiddleware.h"

#include <QDebug>

#include "app/Actions/ActionType.h"

namespace VCam {

LogMiddleware::LogMiddleware()
    : unloggedTypes_{static_cast<int>(ActionType::UpdateFrame), static_cast<int>(ActionType::GestureEvent)} {}

std::shared_ptr<Bureau::Action> LogMiddleware::process(std::shared_ptr<Bureau::Action> action) {
    if (unloggedTypes_.count(action->type))
        return action;
    if (action->payload.isValid())
        qInfo() << static_cast<ActionType>(action->type) << action->payload;
    else
        qInfo() << static_cast<ActionType>(action->type);
    return action;
}

}  // namespace VCam
