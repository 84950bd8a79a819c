/*
 * recordBytesOf collects what a callback writes into a byte vector, and readRecordsFrom hands such
 * bytes to a reading callback, so a test deals only with the fields it needs.
 */
#pragma once
// Tracking records written to bytes and read back, as recordings store them.

#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace BV::Testing {

inline std::vector<char> recordBytesOf(const std::function<void(Tracking::Serialization::RecordWriter&)>& fill) {
    Diorel::Serialization::BinarySerializer writer;
    Diorel::Serialization::TrackingRecordWriter records(writer);
    fill(records);
    std::vector<char> bytes;
    // The vector is empty until close, which has to follow fill to deliver what it wrote.
    writer.close(bytes);
    return bytes;
}

inline void readRecordsFrom(const std::vector<char>& bytes,
                            const std::function<void(Tracking::Serialization::RecordReader&)>& read) {
    Diorel::Serialization::BinaryDeserializer reader(bytes);
    Diorel::Serialization::TrackingRecordReader records(reader);
    read(records);
}

}  // namespace BV::Testing
