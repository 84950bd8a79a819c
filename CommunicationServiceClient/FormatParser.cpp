/*
 * Turns the relay's format reply into a list of VideoFormat values, one per array element and in
 * the same order.
 */
#include "CommunicationServiceClient/internal/FormatParser.h"

namespace VCam::Infrastructure {

// An empty array succeeds with no formats. On false, out may already hold the entries before the
// bad one, so getFormats passes a local and discards it.
bool readVCameraFormats(xpc_object_t message, Types::Command_VCamera_Formats& out) {
    using namespace Constants::Relay;
    xpc_object_t list = xpc_dictionary_get_value(message, KEY_FORMAT_LIST);
    size_t count = xpc_array_get_count(list);
    for (size_t i = 0; i < count; ++i) {
        xpc_object_t element = xpc_array_get_value(list, i);
        if (xpc_get_type(element) != XPC_TYPE_DICTIONARY)
            return false;
        Types::VideoFormat format;
        // XPC returns 0 for a missing or differently typed key.
        format.width = xpc_dictionary_get_uint64(element, KEY_WIDTH);
        format.height = xpc_dictionary_get_uint64(element, KEY_HEIGHT);
        format.fps = xpc_dictionary_get_uint64(element, KEY_FPS);
        format.pixelFormat = uint32_t(xpc_dictionary_get_uint64(element, KEY_PIXEL_FORMAT));
        out.formats.push_back(format);
    }
    return true;
}

}  // namespace VCam::Infrastructure
