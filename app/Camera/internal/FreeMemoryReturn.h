#pragma once
// Gives the allocator's free memory back to the system after a lens switch: the
// lens switched away from frees its buffers, which the allocator would keep
// for the process otherwise, so the resident size would grow with every switch.

namespace VCam {

// Queues the return on a background queue (the frames go on meanwhile); a
// return already queued and not yet begun covers this call too.
void returnFreeMemorySoon();

}  // namespace VCam
