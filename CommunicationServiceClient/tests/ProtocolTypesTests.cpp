#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/internal/FormatParser.h"
#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/IVirtualCamService.h"
#include "CommunicationServiceClient/XPCConnection.h"
#include "testing/base/SystemLogCapture.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace VCam;

TEST(PixelFormatSize, KnowsExactlyThreeFormats) {
    EXPECT_EQ(Types::getPixelFormatSize(24), 3);
    EXPECT_EQ(Types::getPixelFormatSize(32), 4);
    EXPECT_EQ(Types::getPixelFormatSize(0x42475241), 4);
    for (uint32_t code : {0u, 1u, 23u, 0x42475242u, 0xFFFFFFFFu}) {
        try {
            Types::getPixelFormatSize(code);
            ADD_FAILURE() << code;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "map::at:  key not found");
        }
    }
    EXPECT_EQ(1280u * Types::getPixelFormatSize(24) * 720u, Constants::Relay::FRAME_BYTES);
}

Infrastructure::XpcPtr formatEntry(uint64_t w, uint64_t h, uint64_t fps, uint64_t format) {
    Infrastructure::XpcPtr e{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_uint64(e.get(), "w", w);
    xpc_dictionary_set_uint64(e.get(), "h", h);
    xpc_dictionary_set_uint64(e.get(), "fps", fps);
    xpc_dictionary_set_uint64(e.get(), "pixelFormat", format);
    return e;
}

TEST(FormatReply, DecodesEachElementInOrder) {
    Infrastructure::XpcPtr reply{xpc_dictionary_create(nullptr, nullptr, 0)};
    Types::Command_VCamera_Formats out;
    EXPECT_TRUE(Infrastructure::readVCameraFormats(reply.get(), out));  // no list: no formats
    EXPECT_TRUE(out.formats.empty());

    auto first = formatEntry(1280, 720, 30, 24);
    Infrastructure::XpcPtr partial{xpc_dictionary_create(nullptr, nullptr, 0)};  // missing keys read as 0
    xpc_dictionary_set_uint64(partial.get(), "w", 640);
    xpc_object_t elements[] = {first.get(), partial.get()};
    Infrastructure::XpcPtr list{xpc_array_create(elements, 2)};
    xpc_dictionary_set_value(reply.get(), "formatList", list.get());
    ASSERT_TRUE(Infrastructure::readVCameraFormats(reply.get(), out));
    ASSERT_EQ(out.formats.size(), 2u);
    EXPECT_EQ(out.formats[0], (Types::VideoFormat{24, 1280, 720, 30}));
    EXPECT_EQ(out.formats[1], (Types::VideoFormat{0, 640, 0, 0}));

    Infrastructure::XpcPtr number{xpc_uint64_create(5)};
    xpc_object_t mixed[] = {first.get(), number.get()};
    Infrastructure::XpcPtr badList{xpc_array_create(mixed, 2)};
    xpc_dictionary_set_value(reply.get(), "formatList", badList.get());
    Types::Command_VCamera_Formats again;
    EXPECT_FALSE(Infrastructure::readVCameraFormats(reply.get(), again));
    EXPECT_EQ(again.formats.size(), 1u);  // read before the bad element
}

TEST(ClientBuilders, RefuseIncompleteProfilesWithoutConnecting) {
    QuorTesting::TempSocketFolder folder;
    Infrastructure::ICommunicationServiceReader::CommunicationServiceReaderProfile noFrames;
    EXPECT_EQ(Infrastructure::Builders::createCommunicationServiceClientReader(noFrames, "x"), nullptr);
    Infrastructure::ICommunicationServiceWriter::CommunicationServiceWriterProfile half;
    half.readerListUpdatedCallback = [](uint64_t) {};
    EXPECT_EQ(Infrastructure::Builders::createCommunicationServiceClientWriter(half), nullptr);
}

TEST(ClientWithoutRelay, ConnectsButItsRequestsFail) {
    QuorTesting::TempSocketFolder folder;
    Infrastructure::ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
    profile.readerListUpdatedCallback = [](uint64_t) {};
    profile.sessionStatusCallback = [](bool, std::string_view) {};
    auto writer = Infrastructure::Builders::createCommunicationServiceClientWriter(profile);
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->connectToService());
    Types::VideoFormatList formats{{1, 2, 3, 4}};
    EXPECT_FALSE(writer->getFormats(formats));
    EXPECT_EQ(formats.size(), 1u);  // left as it was

    std::vector<uint8_t> pixels(16);
    Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 30};
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    frame.size = pixels.size();  // disagrees with the format
    EXPECT_FALSE(writer->writeFrame(frame));
    frame.format.pixelFormat = 99;
    EXPECT_FALSE(writer->writeFrame(frame));
}

// The system log names the request the plug-in made, not a helper behind it.
TEST(ClientWithoutRelay, SessionRequestsTraceUnderTheirOwnNames) {
    QuorTesting::TempSocketFolder folder;
    Infrastructure::ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [](const Types::VideoFrame&) {};
    auto reader = Infrastructure::Builders::createCommunicationServiceClientReader(profile, "Traced");
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->connectToService());
    QuorTesting::SystemLogCapture log;
    EXPECT_TRUE(reader->startSession());
    EXPECT_TRUE(reader->stopSession());
    const int TRACE = 1;
    EXPECT_EQ(log.count("VCam::Infrastructure::CommunicationServiceReader::startSession()::", TRACE), 1u) << log.dump();
    EXPECT_EQ(log.count("VCam::Infrastructure::CommunicationServiceReader::stopSession()::", TRACE), 1u) << log.dump();
    EXPECT_EQ(log.count("sendSessionStatus"), 0u) << log.dump();
}

TEST(VirtualCamService, HasNothingToInstallAndAFixedFormat) {
    QuorTesting::TempSocketFolder folder;
    auto service = Builders::createVirtualCamService(L"/opt/quor");
    EXPECT_TRUE(service->install());
    EXPECT_TRUE(service->isInstalled());
    VirtualCamFormat format;
    EXPECT_FALSE(service->getFormat(format));
    EXPECT_EQ(format.width, 0u);
    EXPECT_FALSE(service->setFormat({1280, 720}));
    std::vector<uint8_t> pixels(Constants::Relay::FRAME_BYTES);
    EXPECT_FALSE(service->writeFrame(std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {}), pixels.size()));
}

}  // namespace
