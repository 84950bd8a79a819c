#pragma once
// Hands every store its section of the settings file and collects the sections
// again. Sections are addressed as "/<name>", in the order of the map.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/Actions/Store.h"
#include "app/Foundation/Settings.h"

namespace VCam {

using StoreMap = std::map<std::string, std::shared_ptr<Store>>;
using StoreVisitor = std::function<void(const std::string& section, const std::shared_ptr<Store>& store)>;
// Calls the visitor for every store with its section name, in the order of the sections.
using StoreWalk = std::function<void(const StoreVisitor& visit)>;

// A store that rejects its section (loadConfig throws) gets an empty one, and
// so takes its defaults, which are written to the file at once (after a copy of
// the file as it was); the other stores keep theirs.
void loadStoreSettings(Settings& settings, const StoreWalk& foreachStore);
void collectStoreSettings(Settings& settings, const StoreWalk& foreachStore);
// Logs where the file as it was is kept (Settings::keepUnreadableCopy), or why it is not.
void logKeptCopy(const QString& copy, const QString& refusal);

}  // namespace VCam
