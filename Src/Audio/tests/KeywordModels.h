#pragma once
// Small keyword models for tests, written with the project's own writer.

#include <memory>
#include <string>

#include "Src/Audio/KeywordDetector/DataStream.h"
#include "Src/Audio/KeywordDetector/Network.h"
#include "testing/base/TempFolder.h"

namespace KeywordModels {

// Keyword columns 1..keywords are sigmoid(log frame energy - 20): near 1 for a
// loud tone, 0 for silence. Column 0 is never scored.
inline std::string energyDetectorText(int keywords) {
    const int outputs = keywords + 1;
    std::string text = "<BiasedLinearity> " + std::to_string(outputs) + " 13 m " + std::to_string(outputs) + " 13";
    for (int row = 0; row < outputs; ++row)
        for (int col = 0; col < 13; ++col)
            text += row > 0 && col == 12 ? " 1" : " 0";
    text += " v " + std::to_string(outputs) + " 0";
    for (int row = 1; row < outputs; ++row)
        text += " -20";
    text += " <sigmoid> " + std::to_string(outputs) + " " + std::to_string(outputs) + " <endblock>\n";
    return text;
}

// The binary form of a network read from text.
inline std::string binaryOf(const TNet::Network& network) {
    const auto stream = std::make_shared<BIN::DataStream>();
    network.WriteToStream(stream);
    return {reinterpret_cast<const char*>(stream->getData()), stream->getSize()};
}

}  // namespace KeywordModels
