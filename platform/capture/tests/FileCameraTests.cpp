// The file camera: a still picture moved along its path, a video looped, bad
// files refused with a reason, and its place in the device list.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include "platform/capture/Capture.h"
#include "platform/capture/FileCamera.h"
#include "platform/capture/internal/FileFrameReader.h"
#include "platform/capture/tests/GreyVideo.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace Platform::Capture;
using Platform::Capture::Testing::writeGreyVideo;

// Exercises the file reader, the drawing of a placed picture and the camera that is built on both.
// Most inputs are written to a temporary folder: grey videos whose pictures differ only in level,
// so that one centre pixel tells which was decoded, and small files that have to be refused with a
// given reason. The drawing is compared with rows worked out by hand and with a slow reference
// filter. Camera tests collect frames in callbacks under a mutex, poll until enough have come, and
// then stop the camera. The picture named here is an input from outside, so the tests that use it
// need it on the machine.
const std::string MESSI = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

// One channel is enough, since blue, green and red are about equal in a grey picture. At 32x16 the
// green byte of the centre pixel is (8 * 32 + 16) * 4 + 1 = 1089.
int centreGrey(const SyntheticPicture& picture) {
    return picture.bgra[(static_cast<size_t>(picture.height / 2) * picture.width + picture.width / 2) * 4 + 1];
}

TEST(FileFrameReader, AVideoPlaysItsFramesInOrderThenStartsAgain) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("grey.nut");
    writeGreyVideo(path, 3, 32, 16);
    std::string error;
    auto reader = FileFrameReader::open(path, error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_FALSE(reader->isStill());
    std::vector<int> seen;
    // Seven pictures are two rounds of three and one more, so the reader has to pass the end of
    // the file twice.
    for (int i = 0; i < 7; ++i) {
        double seconds = 0;
        auto picture = reader->next(seconds, error);
        ASSERT_NE(picture, nullptr) << error;
        EXPECT_EQ(picture->width, 32);
        EXPECT_EQ(picture->height, 16);
        // Checked on each read, so the last picture before a restart has to last as long as the
        // others.
        EXPECT_NEAR(seconds, 1.0 / 30, 1e-6);
        seen.push_back(centreGrey(*picture));
    }
    // Limited-range luma 40/80/120 decodes to about 29/76/122 in full range.
    ASSERT_EQ(seen.size(), 7u);
    // Only the order of the levels is compared, not their exact values; the repeats below do have
    // to match exactly.
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_LT(seen[1], seen[2]);
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_EQ(seen[4], seen[1]);
    EXPECT_EQ(seen[5], seen[2]);
    EXPECT_EQ(seen[6], seen[0]);
}

// Bare streams have no timestamps to seek by: they start again from their first
// byte, like every other video, rather than failing at their end.
TEST(FileFrameReader, RawStreamsStartAgainAtTheirEnd) {
    QuorTesting::TempFolder folder;
    struct Case {
        const char* name;
        AVCodecID codec;
    };
    const Case cases[] = {
        {"grey.h264", AV_CODEC_ID_H264}, {"grey.hevc", AV_CODEC_ID_HEVC}, {"grey.m2v", AV_CODEC_ID_MPEG2VIDEO}};
    for (const auto& c : cases) {
        // An FFmpeg build can lack an encoder; checked here, that shows as a missing encoder and
        // not as a failure of the reader.
        ASSERT_NE(avcodec_find_encoder(c.codec), nullptr) << c.name;
        const std::string path = folder.file(c.name);
        writeGreyVideo(path, 3, 64, 64, c.codec);
        std::string error;
        auto reader = FileFrameReader::open(path, error);
        ASSERT_NE(reader, nullptr) << c.name << ": " << error;
        EXPECT_FALSE(reader->isStill()) << c.name;
        std::vector<int> seen;
        // Ten pictures take the stream through its end three times.
        for (int i = 0; i < 10; ++i) {
            double seconds = 0;
            auto picture = reader->next(seconds, error);
            ASSERT_NE(picture, nullptr) << c.name << " picture " << i << ": " << error;
            seen.push_back(centreGrey(*picture));
        }
        // These codecs are lossy, so levels are compared with a margin: neighbours lie about 46
        // apart, and 20 still tells them apart.
        EXPECT_LT(seen[0] + 20, seen[1]) << c.name;
        EXPECT_LT(seen[1] + 20, seen[2]) << c.name;
        // Each later picture is held against the one at its place in the first round, so picture 7
        // against picture 1. A tolerance of 3 is far below the gap between levels, so a wrong
        // picture cannot pass.
        for (size_t i = 3; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i], seen[i % 3], 3) << c.name << " picture " << i;
    }
}

// Another program cutting the file short while it plays: the reader stops with
// the reason rather than looping what is left.
TEST(FileFrameReader, AVideoCutShortWhilePlayingStopsWithTheReason) {
    QuorTesting::TempFolder folder;
    struct Case {
        const char* name;
        AVCodecID codec;
    };
    const Case cases[] = {{"grey.nut", AV_CODEC_ID_FFV1}, {"grey.mp4", AV_CODEC_ID_MPEG4}};
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        // Thirty pictures, of which three are taken before the cut, so half the file still takes
        // away pictures that were not handed out.
        writeGreyVideo(path, 30, 64, 64, c.codec);
        const auto size = std::filesystem::file_size(path);
        std::string error;
        auto reader = FileFrameReader::open(path, error);
        ASSERT_NE(reader, nullptr) << c.name << ": " << error;
        double seconds = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(reader->next(seconds, error), nullptr) << c.name << ": " << error;
        // Shortens the same file in place, so a reader that already has it open meets the new end.
        std::filesystem::resize_file(path, size / 2);
        bool stopped = false;
        // A few more pictures may come before the cut is met. A hundred reads are over three
        // rounds of the thirty pictures, so a reader that loops what is left is found out.
        for (int i = 0; i < 100 && !stopped; ++i)
            stopped = reader->next(seconds, error) == nullptr;
        ASSERT_TRUE(stopped) << c.name << " looped what was left";
        EXPECT_EQ(error, "The video " + std::string(c.name) + " was cut short while it played (" +
                             std::to_string(size / 2) + " of its " + std::to_string(size) + " bytes are left)");
        // The size is kept apart from the message, as a number that a caller can compare with the
        // file later.
        EXPECT_EQ(reader->shrunkTo(), static_cast<int64_t>(size / 2)) << c.name;
    }
}

// Small YUV 4:2:0 videos: the scaler's vector code writes past a tightly
// packed picture's end, which corrupts the heap over many pictures (the
// allocator or the sanitizers abort) unless it is given a padded frame.
TEST(FileFrameReader, SmallYuvVideosDecodeWithoutWritingPastTheirPictures) {
    QuorTesting::TempFolder folder;
    for (const int side : {2, 4, 6, 8, 10, 16, 18}) {
        std::string y4m =
            "YUV4MPEG2 W" + std::to_string(side) + " H" + std::to_string(side) + " F30:1 Ip A1:1 C420jpeg\n";
        // In 4:2:0 each chroma plane has half the side, rounded up. For side 6 that is 36 bytes of
        // luma and two planes of 9, so 54 bytes a picture.
        const size_t luma = static_cast<size_t>(side) * side;
        const size_t chroma = static_cast<size_t>((side + 1) / 2) * ((side + 1) / 2);
        for (const char level : {'\x28', '\x50', '\x78'})
            y4m += "FRAME\n" + std::string(luma, level) + std::string(2 * chroma, '\x80');
        const std::string path = folder.write("grey" + std::to_string(side) + ".y4m", y4m);
        // Each round opens the file anew and takes four pictures, one past the end, which makes
        // 800 pictures for each size.
        for (int round = 0; round < 200; ++round) {
            std::string error;
            auto reader = FileFrameReader::open(path, error);
            ASSERT_NE(reader, nullptr) << side << ": " << error;
            for (int i = 0; i < 4; ++i) {
                double seconds = 0;
                auto picture = reader->next(seconds, error);
                ASSERT_NE(picture, nullptr) << side << ": " << error;
                // The picture handed out is tightly packed, exactly side * side * 4 bytes,
                // whatever padding was used while converting.
                ASSERT_EQ(picture->bgra.size(), luma * 4) << side;
                EXPECT_EQ(picture->bgra[3], 255) << side;
            }
        }
    }
}

TEST(FileFrameReader, FilesWithoutAPictureAreRefusedWithTheirReason) {
    QuorTesting::TempFolder folder;
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
    };
    // The cut JPEG is given its length of 10 because it contains a zero byte, at which a plain C
    // string would end.
    const Case cases[] = {{"missing.jpg", ""},
                          {"noise.jpg", std::string(4096, '\x5a')},
                          {"cut.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)},
                          {"text.mp4", "not a video at all"}};
    for (const auto& c : cases) {
        const std::string path = c.content.empty() ? folder.file(c.name) : folder.write(c.name, c.content);
        std::string error;
        EXPECT_EQ(FileFrameReader::open(path, error), nullptr) << c.name;
        // The message has to name the file, by the last part of its path.
        EXPECT_NE(error.find(path.substr(path.rfind('/') + 1)), std::string::npos) << c.name << ": " << error;
        FileCamera camera(path);
        EXPECT_FALSE(camera.open()) << c.name;
        EXPECT_FALSE(camera.lastError().empty()) << c.name;
        // start has to refuse as well after a failed open, rather than run without a picture.
        EXPECT_FALSE(camera.start([](CVPixelBufferRef, CMTime) {}, [](const std::string&) {})) << c.name;
    }
}

TEST(FileFrameReader, PicturesPastTheLargestSideAreRefused) {
    // Grey PGMs one pixel thin: 8192 a side is shown, 8193 is not, either way round.
    struct Case {
        int width;
        int height;
        bool shown;
    };
    QuorTesting::TempFolder folder;
    for (const Case c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8192, true}, Case{1, 8193, false}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // A binary PGM is a short text header and one byte for each pixel, so a picture one pixel
        // thin stays at about 8 KB even at the limit.
        const std::string pgm = "P5 " + std::to_string(c.width) + " " + std::to_string(c.height) + " 255\n" +
                                std::string(size_t(c.width) * size_t(c.height), '\x80');
        const std::string path = folder.write("thin" + size + ".pgm", pgm);
        std::string error;
        auto reader = FileFrameReader::open(path, error);
        if (c.shown) {
            ASSERT_NE(reader, nullptr) << size << ": " << error;
            EXPECT_EQ(reader->firstPicture()->width, c.width);
            EXPECT_EQ(reader->firstPicture()->height, c.height);
        } else {
            EXPECT_EQ(reader, nullptr) << size;
            EXPECT_NE(error.find(size), std::string::npos) << error;
        }
    }
}

// A PNG header for a 16-bit RGBA picture of `side` x `side` with a few bytes of
// picture data: tiny on disk, gigabytes once decoded.
std::string hugePng(uint32_t side) {
    // A PNG chunk is the length, the type, the data and a checksum. The length counts the data
    // alone, while the checksum covers type and data, which is why body joins those two.
    auto chunk = [](const std::string& type, const std::string& data) {
        auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
        const std::string body = type + data;
        // The checksum of PNG starts from all ones and is inverted at the end; av_crc does neither
        // by itself, hence the start value and the ~.
        const uint32_t crc = ~av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xffffffffu,
                                     reinterpret_cast<const uint8_t*>(body.data()), body.size());
        return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
    };
    // Width, then height, each as four bytes with the highest first: 16000 is 0x3E80 and becomes
    // 00 00 3E 80.
    const std::string size{char(side >> 24), char(side >> 16), char(side >> 8), char(side),
                           char(side >> 24), char(side >> 16), char(side >> 8), char(side)};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", size + std::string("\x10\x06\0\0\0", 5)) +
           chunk("IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x00\x00\x00\x00\x00", 12)) + chunk("IEND", "");
}

TEST(FileFrameReader, HostileFilesAreRefusedWithoutBlockingOrFollowingThem) {
    QuorTesting::TempFolder folder;
    // A playable video beside them: what a playlist or a concatenation would
    // play instead of the file named.
    writeGreyVideo(folder.file("other.avi"), 2, 32, 16);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here, so a plain open would hang the test.
    const std::string fifo = folder.file("fifo.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.jpg");
    // The link itself looks harmless, but its target is a device that never ends, so the kind of
    // file has to be judged behind the link.
    std::filesystem::create_symlink("/dev/zero", zero);
    std::filesystem::create_directory(folder.file("folder.jpg"));
    struct Case {
        std::string path;
        const char* reason;
    };
    // The playlist and the list are named .jpg, yet their reasons speak of hls and concat: the
    // format is told from the content and not from the name.
    const Case cases[] = {
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {folder.file("folder.jpg"), "not a regular file"},
        {folder.write("empty.jpg", ""), "empty"},
        {folder.write("playlist.jpg",
                      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                      "#EXTINF:1.0,\nother.avi\n#EXT-X-ENDLIST\n"),
         "not a picture or video this camera shows (hls)"},
        {folder.write("list.jpg", "ffconcat version 1.0\nfile other.avi\n"),
         "not a picture or video this camera shows (concat)"},
        {folder.write("huge.png", hugePng(16000)), "Pictures of 16000x16000 are not shown"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(FileFrameReader::open(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        FileCamera camera(c.path);
        EXPECT_FALSE(camera.open()) << c.path;
        // The camera passes the reader's reason on unchanged.
        EXPECT_EQ(camera.lastError(), error);
    }
}

TEST(FileFrameReader, AHugePictureIsRefusedBeforeItIsDecoded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
#endif
    // Decoding the 69-byte picture would take 2 GB: a child with 1 GiB more
    // address space than it has must still get the refusal.
    QuorTesting::TempFolder folder;
    const std::string path = folder.write("huge.png", hugePng(16000));
    // 8 bytes of signature, 25 of header chunk, 24 of data chunk and 12 of end chunk.
    ASSERT_EQ(hugePng(16000).size(), 69u);
    // The limit is set in a child, since in this process it would also bind the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs no destructors or exit handlers copied from the
    // parent and does not go on with the remaining tests.
    if (child == 0) {
        long pages = 0;
        // The first number in statm is the size of the whole address space, counted in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // With 50,000 pages of 4096 bytes, for example, this is 204,800,000 + 1,073,741,824 =
        // 1,278,541,824 bytes.
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_AS, &bound);
        std::string error;
        // The text is checked too, because running out of memory under the limit could also make
        // open fail, but for another reason.
        const bool refused = !FileFrameReader::open(path, error) && error.find("16000x16000") != std::string::npos;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit status means something only after a normal exit, so a child ended by a signal counts
    // as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(PlacedPicture, ShiftsMoveThePictureByWholePixelsAndTheRestIsGrey) {
    // A 4x2 picture whose columns are 10, 20, 30, 40, fitted to 8x4 (scale 2).
    SyntheticPicture picture{4, 2, {}};
    // Both rows are the same and blue, green and red are equal, so only the column decides the
    // level.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                picture.bgra.push_back(static_cast<uint8_t>(c == 3 ? 255 : 10 * (x + 1)));
    struct Case {
        double dx;
        std::vector<int> row;  // the blue channel of a middle row
    };
    // Without a shift, output column x lies at (x + 0.5) / 2 - 0.5 in the picture. Column 1 is at
    // 0.25, between 10 and 20, so 12.5, rounded to 13; column 0 is at -0.25 and takes the edge
    // value 10. A shift of 9 moves the picture, 8 wide, right out of the frame.
    const Case cases[] = {{0, {10, 13, 18, 23, 28, 33, 38, 40}},
                          {2, {128, 128, 10, 13, 18, 23, 28, 33}},
                          {-3, {23, 28, 33, 38, 40, 128, 128, 128}},
                          {9, {128, 128, 128, 128, 128, 128, 128, 128}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> frame(8 * 4 * 4, 0);
        drawPlacedPicture(frame.data(), 8, 4, 8 * 4, picture, {c.dx, 0, 1});
        std::vector<int> row;
        for (int x = 0; x < 8; ++x)
            row.push_back(frame[(1 * 8 + x) * 4]);
        EXPECT_EQ(row, c.row) << "dx " << c.dx;
        // The first pixel is opaque in each case, also where a shift to the right leaves it grey.
        EXPECT_EQ(frame[3], 255);
    }
}

TEST(PlacedPicture, APictureOfAnotherShapeIsFittedWholeOnGrey) {
    // A 4x2 picture of level 60 in an 8x8 frame: scaled by 2 to 8x4, centred,
    // with two grey rows above and below; nothing of it is cut off.
    SyntheticPicture picture{4, 2, std::vector<uint8_t>(4 * 2 * 4, 60)};
    std::vector<uint8_t> frame(8 * 8 * 4, 0);
    drawPlacedPicture(frame.data(), 8, 8, 8 * 4, picture, {});
    for (int y = 0; y < 8; ++y) {
        const int expected = y < 2 || y >= 6 ? 128 : 60;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(frame[(static_cast<size_t>(y) * 8 + x) * 4 + 1], expected) << "x " << x << " y " << y;
    }
}

// The bilinear filter worked out pixel by pixel from its definition: output
// centres mapped back onto the picture's pixel centres, 8-bit weights, the
// product rounded; outside the picture mid grey; alpha 255.
std::vector<uint8_t> bilinearByPixel(int width, int height, size_t bytesPerRow, const SyntheticPicture& picture,
                                     const StillPicturePlacement& p) {
    std::vector<uint8_t> frame(bytesPerRow * static_cast<size_t>(height), 0);
    // The smaller ratio keeps the whole picture inside the frame before zoom is applied: 37x23 in
    // 128x72 gives min(3.46, 3.13) = 3.13.
    const double scale =
        std::min(static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height) * p.zoom;
    // Finds for one axis the two neighbouring source pixels a and b and the weight w of b in
    // 256ths; false means that the output pixel lies outside the picture. Rows and columns use it
    // alike.
    const auto tap = [&](int i, double centre, int size, int& a, int& b, int& w) {
        const double s = (i + 0.5 - centre) / scale + size / 2.0 - 0.5;
        // Pixel centres lie at whole numbers, so the picture reaches half a pixel beyond its
        // outermost centres: from -0.5 to 3.5 at size 4.
        if (s < -0.5 || s > size - 0.5)
            return false;
        // Between the outermost centre and the edge there is no second neighbour, so the position
        // is held at the centre and the edge pixel repeats.
        const double c = std::clamp(s, 0.0, size - 1.0);
        a = static_cast<int>(c);
        // On the last pixel b falls back to a, so nothing past the picture is read.
        b = std::min(a + 1, size - 1);
        // Position 2.25 gives a = 2 and w = 64, a quarter of pixel 3. Rounding can bring w up to
        // 256, and then b alone counts.
        w = static_cast<int>(std::lround((c - a) * 256));
        return true;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* out = frame.data() + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4;
            int r0 = 0, r1 = 0, rw = 0, c0 = 0, c1 = 0, cw = 0;
            const bool inRow = tap(y, height / 2.0 + p.dy, picture.height, r0, r1, rw);
            const bool inColumn = tap(x, width / 2.0 + p.dx, picture.width, c0, c1, cw);
            if (!inRow) {
                out[0] = out[1] = out[2] = out[3] = 128;
                continue;
            }
            out[3] = 255;
            for (int c = 0; c < 3; ++c) {
                if (!inColumn) {
                    out[c] = 128;
                    continue;
                }
                const auto at = [&](int row, int column) {
                    return picture.bgra[(static_cast<size_t>(row) * picture.width + column) * 4 + c];
                };
                // The two weightings each multiply by 256, so the result is scaled by 65536; 255 *
                // 65536 still fits an int. With 10 and 20, cw 64 and rw 0, upper is 3200, and
                // (3200 * 256 + 32768) >> 16 is 13. Adding 32768 rounds to nearest.
                const int upper = at(r0, c0) * (256 - cw) + at(r0, c1) * cw;
                const int lower = at(r1, c0) * (256 - cw) + at(r1, c1) * cw;
                out[c] = static_cast<uint8_t>((upper * (256 - rw) + lower * rw + 32768) >> 16);
            }
        }
    }
    return frame;
}

// The drawing gives the filter's exact bytes for pictures scaled up and down,
// moved, zoomed, narrower or wider than the frame, into rows with padding.
TEST(PlacedPicture, DrawsTheBilinearFilterExactly) {
    struct Case {
        int pictureWidth, pictureHeight, width, height;
        StillPicturePlacement placement;
    };
    const Case cases[] = {{37, 23, 128, 72, {}},
                          {37, 23, 128, 72, {3.3, -2.6, 1.02}},
                          {200, 90, 64, 48, {-1.5, 0.75, 0.98}},
                          {9, 31, 50, 40, {0.4, 5.5, 1.3}},
                          {60, 60, 33, 17, {-7.2, 1.1, 0.6}},
                          {548, 342, 1280, 720, {12.7, -9.1, 1.013}}};
    // A fixed seed makes the same noise on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    unsigned seed = 7;
    for (const auto& c : cases) {
        SyntheticPicture picture{c.pictureWidth, c.pictureHeight,
                                 std::vector<uint8_t>(static_cast<size_t>(c.pictureWidth) * c.pictureHeight * 4)};
        for (auto& byte : picture.bgra) {
            seed = seed * 1103515245u + 12345u;
            // Taken from the higher bits, because the low bits of such a generator repeat after a
            // short period.
            byte = static_cast<uint8_t>(seed >> 16);
        }
        // Twelve bytes more than the pixels need, so a drawing that steps by width * 4 would slant
        // and fail.
        const size_t bytesPerRow = static_cast<size_t>(c.width) * 4 + 12;
        std::vector<uint8_t> frame(bytesPerRow * static_cast<size_t>(c.height), 0);
        drawPlacedPicture(frame.data(), c.width, c.height, bytesPerRow, picture, c.placement);
        const auto expected = bilinearByPixel(c.width, c.height, bytesPerRow, picture, c.placement);
        // Compares the pixels of each row and leaves out its padding.
        for (int y = 0; y < c.height; ++y)
            for (size_t i = 0; i < static_cast<size_t>(c.width) * 4; ++i) {
                const size_t at = static_cast<size_t>(y) * bytesPerRow + i;
                ASSERT_EQ(int(frame[at]), int(expected[at]))
                    << c.pictureWidth << "x" << c.pictureHeight << " row " << y << " byte " << i;
            }
    }
}

TEST(PlacedPicture, TheStillPathIsSlowAndMoves) {
    double travelled = 0;
    double fastest = 0;
    auto previous = stillPicturePlacement(0, 30, 1280, 720);
    // One minute at 30 frames a second, 1800 steps.
    for (uint64_t i = 1; i <= 30 * 60; ++i) {
        auto p = stillPicturePlacement(i, 30, 1280, 720);
        const double step = std::hypot(p.dx - previous.dx, p.dy - previous.dy);
        travelled += step;
        fastest = std::max(fastest, step);
        EXPECT_NEAR(p.zoom, 1.0, 0.021);
        previous = p;
    }
    // The two bounds belong together: the first fails a path that stands still, the second one
    // that jumps. 1.5 pixels a frame are 45 pixels a second.
    EXPECT_GT(travelled, 100.0);
    EXPECT_LT(fastest, 1.5);
}

struct Frames {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> kept;
    void add(CVPixelBufferRef buffer) {
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        // Whole rows are kept, padding included, so a copy equals a packed 640x480 picture only if
        // the buffer has none.
        const size_t size = CVPixelBufferGetBytesPerRow(buffer) * CVPixelBufferGetHeight(buffer);
        std::lock_guard lock(mutex);
        kept.emplace_back(bytes, bytes + size);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return kept.size();
    }
};

TEST(FileCamera, ARealPictureIsShownMovingAlongItsPath) {
    FileCamera camera(MESSI);
    ASSERT_TRUE(camera.open()) << camera.lastError();
    EXPECT_TRUE(camera.isStill());
    camera.setActiveFormat(0);  // 640x480
    Frames frames;
    ASSERT_TRUE(camera.start([&](CVPixelBufferRef b, CMTime) { frames.add(b); }, [](const std::string&) {}));
    // Forty, because frame 39 is compared below.
    ASSERT_TRUE(QuorTesting::eventually([&] { return frames.count() >= 40; }));
    // Comes before the checks because they read frames.kept without its mutex.
    camera.stop();
    std::string error;
    // A reader of its own supplies the source picture, so the expected frames do not come from the
    // camera under test.
    auto reader = FileFrameReader::open(MESSI, error);
    ASSERT_NE(reader, nullptr) << error;
    // Each delivered frame is the picture at its place on the path.
    for (uint64_t i : {uint64_t{0}, uint64_t{39}}) {
        std::vector<uint8_t> expected(640 * 480 * 4);
        drawPlacedPicture(expected.data(), 640, 480, 640 * 4, *reader->firstPicture(),
                          stillPicturePlacement(i, 30, 640, 480));
        // The place in the list is also the index on the path, so a frame left out or delivered
        // twice before it would fail here.
        EXPECT_EQ(frames.kept[i], expected) << "frame " << i;
    }
    // Without this, a camera and a path that both stand still would pass.
    EXPECT_NE(frames.kept[0], frames.kept[39]);
}

int centreOf(const std::vector<uint8_t>& frame, int width, int height) {
    // Takes rows to be width * 4 bytes, without padding.
    return frame[(static_cast<size_t>(height / 2) * width + width / 2) * 4 + 1];
}

TEST(FileCamera, AVideoSlowerToDecodeThanToPlayKeepsMovingAndStops) {
    // Large pictures take longer to decode and convert than a frame lasts: the
    // camera shows them at the pace it decodes instead of falling behind for
    // ever, and stops in the middle of one. Each shown frame costs a decode, so
    // the test waits for three rounds of the three pictures, not for a time.
    constexpr size_t SHOWN = 9;
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("large.nut");
    // One such picture is 4096 * 4096 * 4 = 67,108,864 bytes as BGRA.
    writeGreyVideo(path, 3, 4096, 4096);
    FileCamera camera(path);
    ASSERT_TRUE(camera.open()) << camera.lastError();
    ASSERT_FALSE(camera.isStill());
    camera.setActiveFormat(0);
    std::mutex mutex;
    // The distinct centre levels seen so far; one level for each picture of the video, however
    // often it is shown.
    std::set<int> levels;
    size_t count = 0;
    ASSERT_TRUE(camera.start(
        [&](CVPixelBufferRef b, CMTime) {
            CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
            const auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b));
            const std::vector<uint8_t> frame(bytes, bytes + CVPixelBufferGetBytesPerRow(b) * CVPixelBufferGetHeight(b));
            CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
            std::lock_guard lock(mutex);
            levels.insert(centreOf(frame, static_cast<int>(CVPixelBufferGetWidth(b)),
                                   static_cast<int>(CVPixelBufferGetHeight(b))));
            ++count;
        },
        [](const std::string&) {}));
    EXPECT_TRUE(QuorTesting::eventually([&] {
        std::lock_guard lock(mutex);
        // Exactly three: a wrongly decoded picture would add a fourth level, which stays in the
        // set, and the wait would then fail.
        return count >= SHOWN && levels.size() == 3;
    }));
    camera.stop();
    // A decode that is ended by stop() is not a failure, so it must leave no error behind.
    EXPECT_TRUE(camera.lastError().empty()) << camera.lastError();
}

TEST(FileCamera, AVideoCutShortStaysRefusedWithItsReasonUntilTheFileChanges) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("cut.nut");
    // Sixty pictures last two seconds at 30 a second, long enough to cut the file while it is
    // still in its first round.
    writeGreyVideo(path, 60, 64, 64);
    FileCamera camera(path);
    ASSERT_TRUE(camera.open()) << camera.lastError();
    std::mutex mutex;
    std::string failure;
    size_t frames = 0;
    ASSERT_TRUE(camera.start(
        [&](CVPixelBufferRef, CMTime) {
            std::lock_guard lock(mutex);
            ++frames;
        },
        [&](const std::string& why) {
            std::lock_guard lock(mutex);
            failure = why;
        }));
    // Frames have to be arriving already, so that the cut meets a video in play and not one about
    // to start.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        std::lock_guard lock(mutex);
        return frames >= 3;
    }));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // The reason arrives through the failure callback, so it is polled under the mutex that the
    // callback takes.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        std::lock_guard lock(mutex);
        return !failure.empty();
    }));
    camera.stop();
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(failure.find("was cut short while it played"), std::string::npos) << failure;
    }
    // Opened again (as the camera pipeline does), its remains are not played.
    EXPECT_FALSE(camera.open());
    EXPECT_NE(camera.lastError().find("was cut short while it played"), std::string::npos) << camera.lastError();
    // A new file at the path plays.
    writeGreyVideo(path, 3, 64, 64);
    EXPECT_TRUE(camera.open()) << camera.lastError();
    // A successful open also clears the reason that the earlier failure left.
    EXPECT_TRUE(camera.lastError().empty());
}

TEST(CaptureDevices, TheEnvironmentsFileCameraComesFirst) {
    QuorTesting::TempFolder folder;
    // The content is no picture, and the listing has to show the device all the same: name and id
    // come from the path alone.
    const std::string path = folder.write("picture.jpg", "named");
    ::setenv(FILE_CAMERA_ENVIRONMENT, path.c_str(), 1);
    auto list = devices(MediaType::Video);
    // An ASSERT, because list[1] is read below and would be out of bounds in a shorter list.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.front()->localizedName(), std::string(FILE_CAMERA_NAME) + ": picture.jpg");
    EXPECT_EQ(list.front()->uniqueId(), "file:" + path);
    EXPECT_EQ(list[1]->localizedName(), SYNTHETIC_CAMERA_NAME);
    // The same file keeps its device between listings.
    EXPECT_EQ(devices(MediaType::Video).front(), list.front());
    ::unsetenv(FILE_CAMERA_ENVIRONMENT);
    list = devices(MediaType::Video);
    EXPECT_EQ(list.front()->localizedName(), SYNTHETIC_CAMERA_NAME);
    ASSERT_GE(list.size(), 2u);
    // With no file named, the second place goes to the sample picture, behind the synthetic
    // camera.
    EXPECT_EQ(list[1]->uniqueId(), "file:" + MESSI);
}

}  // namespace
