#pragma once
// Connects the foundation's GL-facing hooks (GL string reads for the GPU
// vendor, GL debug markers) to this OpenGL layer. Idempotent.

namespace BV::OpenGL {
void installFoundationHooks();
}
