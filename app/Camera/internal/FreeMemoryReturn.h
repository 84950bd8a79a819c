#pragma once
// Gives the allocator's free memory back to the system after a lens switch: the
// lens switched away from frees its buffers, which the allocator would keep
// for the process otherwise, so the resident size would grow with every switch.

namespace VCam {

// Queues the return on a background queue, 2 s after the switch (its first frames go on
// meanwhile and take the freed memory first); switches in quick succession share the
// return of the last, and while they keep coming one returns it every 10 s or so.
void returnFreeMemorySoon();

}  // namespace VCam
