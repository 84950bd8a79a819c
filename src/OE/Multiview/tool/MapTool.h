#pragma once
// The work of varora_map_tool: imports a map folder ("map.bin" or the text
// map), prints its keyframe and landmark counts, exports it as text, and
// tracks a folder of frames with the map tracker, printing per frame the
// state and the pose error against a trajectory file (one line per frame:
// rotation vector then translation, map to camera). `render` makes such a
// folder from a texture: a plane map, its rendered frames and trajectory.

#include <ostream>
#include <string>
#include <vector>

namespace OE::MapTool {

// Returns the process exit code; messages go to `out` and `err`.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace OE::MapTool
