// The optical-flow tracker's saved state: both flow planes as matrix blocks and its
// region as a rectangle block; records from before the rectangle block (the region as
// four floats "roi") still read, and a damaged plane is refused with the record unchanged.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/Tracking/TrackerImageRecords.h"

namespace {

using namespace BV;
using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Diorel::Serialization::TrackingRecordReader;
using Diorel::Serialization::TrackingRecordWriter;
using FlowRecord = Tracking::OpticalFlowTracker::TrackerData;

std::vector<std::uint8_t> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<std::uint8_t> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(FlowRecord& record, std::vector<std::uint8_t> bytes) {
    BinaryDeserializer reader(std::move(bytes));
    TrackingRecordReader records(reader);
    record.read(&records);
}

cv::Mat plane(float first) {
    cv::Mat m(4, 3, CV_32F);
    for (int i = 0; i < 12; ++i)
        m.at<float>(i / 3, i % 3) = first + static_cast<float>(i);
    return m;
}

// A plane block as the scene contexts store it, `shortBy` bytes short.
void writePlane(BinarySerializer& w, const char* key, const cv::Mat& m, std::uint32_t shortBy = 0) {
    w.begin(key);
    w.writeInt32("rows", m.rows);
    w.writeInt32("cols", m.cols);
    w.writeInt32("type", m.type());
    w.writeBytes("data", m.data, static_cast<std::uint32_t>(m.total() * m.elemSize()) - shortBy);
    w.end();
}

TEST(OpticalFlowRecord, PlanesAndRegionComeBackAndTheRegionIsARectangleBlock) {
    FlowRecord record;
    record.flowX = plane(0.5f);
    record.flowY = plane(-3.0f).colRange(1, 3);  // strided: stored as a packed copy
    record.roi = glm::vec4(8, 16, 90, 160);
    const std::vector<std::uint8_t> bytes = bytesOf([&](BinarySerializer& w) {
        TrackingRecordWriter records(w);
        record.write(&records);
    });
    FlowRecord back;
    readInto(back, bytes);
    EXPECT_EQ(cv::norm(back.flowX, record.flowX, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(back.flowY, record.flowY, cv::NORM_INF), 0.0);
    EXPECT_EQ(back.roi, record.roi);

    BinaryDeserializer raw(bytes);
    raw.begin("region");
    EXPECT_EQ(raw.readInt32("x"), 8);
    EXPECT_EQ(raw.readInt32("y"), 16);
    EXPECT_EQ(raw.readInt32("w"), 90);
    EXPECT_EQ(raw.readInt32("h"), 160);
    raw.end();
    EXPECT_FALSE(raw.hasValue("roi"));
}

TEST(OpticalFlowRecord, EarlierRecordsReadAndDamagedOnesChangeNothing) {
    FlowRecord old;
    readInto(old, bytesOf([](BinarySerializer& w) {
                 writePlane(w, "flowX", plane(1.0f));
                 writePlane(w, "flowY", plane(2.0f));
                 w.writeVec4f("roi", glm::vec4(4, 6, 45, 80));
             }));
    EXPECT_EQ(cv::norm(old.flowX, plane(1.0f), cv::NORM_INF), 0.0);
    EXPECT_EQ(old.roi, glm::vec4(4, 6, 45, 80));

    FlowRecord kept;
    kept.flowX = plane(9.0f);
    kept.flowY = plane(10.0f);
    kept.roi = glm::vec4(1, 2, 3, 4);
    std::string failure = "no failure";
    try {
        readInto(kept, bytesOf([](BinarySerializer& w) {
                     writePlane(w, "flowX", plane(1.0f));
                     writePlane(w, "flowY", plane(2.0f), 1);
                     w.writeVec4f("roi", glm::vec4(4, 6, 45, 80));
                 }));
    } catch (const Exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, "Input array size is different from serialized array size");
    EXPECT_EQ(cv::norm(kept.flowX, plane(9.0f), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(kept.flowY, plane(10.0f), cv::NORM_INF), 0.0);
    EXPECT_EQ(kept.roi, glm::vec4(1, 2, 3, 4));
}

}  // namespace
