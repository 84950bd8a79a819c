// The optical-flow tracker's saved state: both flow planes as matrix blocks and its
// region as the rectangle block "roi". A record missing a value, holding its region in
// another form, or holding a damaged plane is refused with the record unchanged.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackerImageRecords.h"

namespace {

using namespace BV;
using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using FlowRecord = Tracking::OpticalFlowTracker::TrackerData;

std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(FlowRecord& record, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    record.read(&reader);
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

// The reader's refusal, or "no failure"; the record is unchanged by a refused read.
std::string refusal(const std::vector<char>& bytes) {
    FlowRecord kept;
    kept.flowX = plane(9.0f);
    kept.flowY = plane(10.0f);
    kept.roi = glm::vec4(1, 2, 3, 4);
    try {
        readInto(kept, bytes);
    } catch (const Exception& e) {
        EXPECT_EQ(cv::norm(kept.flowX, plane(9.0f), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(kept.flowY, plane(10.0f), cv::NORM_INF), 0.0);
        EXPECT_EQ(kept.roi, glm::vec4(1, 2, 3, 4));
        return e.what();
    }
    return "no failure";
}

void writeRect(BinarySerializer& w, const char* key, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height) {
    w.begin(key);
    w.writeInt32("x", x);
    w.writeInt32("y", y);
    w.writeInt32("w", width);
    w.writeInt32("h", height);
    w.end();
}

TEST(OpticalFlowRecord, PlanesAndRegionComeBackAndTheRegionIsTheRoiRectangle) {
    FlowRecord record;
    record.flowX = plane(0.5f);
    record.flowY = plane(-3.0f).colRange(1, 3);  // strided: stored as a packed copy
    record.roi = glm::vec4(8, 16, 90, 160);
    const std::vector<char> bytes = bytesOf([&](BinarySerializer& w) { record.write(&w); });
    FlowRecord back;
    readInto(back, bytes);
    EXPECT_EQ(cv::norm(back.flowX, record.flowX, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(back.flowY, record.flowY, cv::NORM_INF), 0.0);
    EXPECT_EQ(back.roi, record.roi);

    BinaryDeserializer raw(bytes);
    raw.begin("roi");
    EXPECT_EQ(raw.readInt32("x"), 8);
    EXPECT_EQ(raw.readInt32("y"), 16);
    EXPECT_EQ(raw.readInt32("w"), 90);
    EXPECT_EQ(raw.readInt32("h"), 160);
    raw.end();
    EXPECT_FALSE(raw.hasValue("region"));
}

TEST(OpticalFlowRecord, OtherRegionFormsAndIncompleteOrDamagedRecordsAreRefused) {
    auto withRegion = [](const std::function<void(BinarySerializer&)>& region, std::uint32_t shortBy = 0) {
        return bytesOf([&](BinarySerializer& w) {
            writePlane(w, "flowX", plane(1.0f));
            writePlane(w, "flowY", plane(2.0f), shortBy);
            region(w);
        });
    };
    EXPECT_EQ(refusal(withRegion([](BinarySerializer& w) { writeRect(w, "roi", 1, 1, 2, 2); }, 1)),
              "Input array size is different from serialized array size");
    // Every value is read without a presence test.
    EXPECT_NE(refusal(withRegion([](BinarySerializer&) {})).find("roi"), std::string::npos);
    EXPECT_NE(refusal(bytesOf([](BinarySerializer& w) {
                  writePlane(w, "flowY", plane(2.0f));
                  writeRect(w, "roi", 1, 1, 2, 2);
              })).find("flowX"),
              std::string::npos);
    // Only the rectangle block under "roi" is the region.
    EXPECT_NE(refusal(withRegion([](BinarySerializer& w) { w.writeVec4f("roi", glm::vec4(4, 6, 45, 80)); })),
              "no failure");
    EXPECT_NE(refusal(withRegion([](BinarySerializer& w) { writeRect(w, "region", 4, 6, 45, 80); })).find("roi"),
              std::string::npos);
    const std::string wrongKind = refusal(withRegion([](BinarySerializer& w) { w.writeString("roi", "whole"); }));
    EXPECT_NE(wrongKind, "no failure");
    EXPECT_NE(refusal(withRegion([](BinarySerializer& w) {
                  w.begin("roi");
                  w.writeInt32("x", 1);
                  w.end();
              })),
              "no failure");
}

}  // namespace
