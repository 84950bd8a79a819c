#pragma once
// The folder of an image marker made from a picture: a copy of the picture and its
// "info.json" description ({"type": "planar", "image": <file name>}).

#include <string>

namespace BV::Diorel::Primitives {

// Creates the folder (it must not exist yet) and fills it. Throws BV::Exception
// "Couldn't create marker asset" when any step fails, having removed what it made.
void writeMarkerFolder(const std::string& folder, const std::string& imagePath);
// The two steps apart: the empty folder (it must not exist yet), then its files; a failure
// to fill it removes the folder. Both throw "Couldn't create marker asset".
void createMarkerFolder(const std::string& folder);
void fillMarkerFolder(const std::string& folder, const std::string& imagePath);

}  // namespace BV::Diorel::Primitives
