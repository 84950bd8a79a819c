#pragma once
// A block of microphone samples as it crosses threads, from the microphone to the recorder.

#include <QMetaType>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(std::shared_ptr<std::vector<char>>)
