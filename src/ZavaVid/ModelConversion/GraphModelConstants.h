#pragma once
// Named constants of a read graph model as JSON, for code that repeats a part
// of the graph the engine cannot run (index tables, grids, scale factors), so
// their values come from the model rather than being typed in.

#include <string>
#include <utility>
#include <vector>

namespace tensorflow {
class GraphDef;
}

namespace ZavaVid::ModelConversion::GraphModel {

// A graph read with a cut whose outputs are the constants (GraphModelCut.h)
// holds them whatever operations the rest of the model has.
// {"KEY": {"shape": [...], "values": [...]}, ...} for each (key, constant
// node) pair, in order; float and int32 constants only. Throws
// UserVisibleException naming a node that is missing, not a constant or of
// another type, and a key given twice.
std::string ConstantsJson(const tensorflow::GraphDef& graph,
                          const std::vector<std::pair<std::string, std::string>>& keyToNode, const std::string& source);

}  // namespace ZavaVid::ModelConversion::GraphModel
