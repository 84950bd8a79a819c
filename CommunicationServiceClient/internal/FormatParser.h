// Decoding of the relay's format reply.
#pragma once
#include "CommunicationServiceClient/Types.h"
#include "platform/xpc/xpc.h"

namespace VCam::Infrastructure {

// Appends one format per element of "formatList" to `out.formats`. A missing
// or empty list gives true; an element that is not a dictionary stops with
// false (formats read before it stay). Missing keys read as 0.
bool readVCameraFormats(xpc_object_t message, Types::Command_VCamera_Formats& out);

}  // namespace VCam::Infrastructure
