/*
 * Writes gesture and external events as short log text; a gesture event's type goes through the
 * enumeration's own operator.
 */
#include "app/Application/EventDebug.h"

namespace VCam {

QDebug operator<<(QDebug debug, GestureType type) {
    switch (type) {
        case None: return debug << "GestureType::None";
        case Tap: return debug << "GestureType::Tap";
        case TouchBegin: return debug << "GestureType::TouchBegin";
        case TouchChange: return debug << "GestureType::TouchChange";
        case TouchEnd: return debug << "GestureType::TouchEnd";
    }
    // A value outside the enumeration adds no text, and the stream stays usable.
    return debug;
}

QDebug operator<<(QDebug debug, const GestureEvent& event) {
    return debug << "(" << event.type << "," << event.location << ")";
}

QDebug operator<<(QDebug debug, const ExternalEvent& event) {
    // c_str() makes QDebug print the text without quotes, up to its first null character.
    return debug << "(" << event.type.c_str() << "," << event.data.c_str() << ")";
}

}  // namespace VCam
