#pragma once
// One request to change the application's state. Its maker creates it on the
// heap and hands it to the dispatcher, which owns it from then on; nobody
// changes it afterwards (a middleware that wants another action returns a new one).

#include <QVariant>

namespace Bureau {

struct Action {
    Action(int32_t actionType, QVariant actionPayload = {}) : type(actionType), payload(std::move(actionPayload)) {}

    int32_t type;
    QVariant payload;  // invalid for actions without data
};

}  // namespace Bureau
