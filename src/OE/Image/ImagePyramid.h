#pragma once
// A grey image and its successively halved levels. The owner writes level 0
// and calls Update, which rebuilds every coarser level with the filter.
// Level k+1 is (w_k / 4) * 2 by (h_k / 4) * 2. Levels may be moved to a
// file and back; a level out of range or unloaded throws std::out_of_range
// where it would be read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/Image/Image.h"

namespace OE {

class SerialiseReader;
class SerialiseWriter;

class ImagePyramid {
public:
    enum FilterType : std::int32_t { Box2x2 = 0, FourTap = 1, Gaussian = 2 };

    // Throws std::invalid_argument for negative sizes or level counts.
    ImagePyramid(int width, int height, int numLevels, FilterType filterType);
    ImagePyramid(const ImagePyramid& other);
    // Reads the record and rebuilds the coarser levels. A refused or short
    // record gives a pyramid without levels after one error line.
    explicit ImagePyramid(SerialiseReader& reader);
    virtual ~ImagePyramid();

    void Serialise(SerialiseWriter& writer) const;
    void Update();

    Image<unsigned char, 1>& GetLevelImage(int level);
    const Image<unsigned char, 1>& GetLevelImage(int level) const;
    bool IsLevelLoaded(int level) const;

    // Level 0 on top, levels 1, 2, ... side by side below it.
    Image<unsigned char, 1> GetTiledImage() const;

    void UnloadLevelData(int level, const std::string& path);
    // Leaves the slot empty after an error line when the file is missing or
    // its record is refused or short.
    void ReloadLevelData(int level, const std::string& path);

    static int NextLevelSize(int size) { return (size / 4) * 2; }

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t numLevels = 0;
    FilterType filterType = Box2x2;
    std::vector<std::unique_ptr<Image<unsigned char, 1>>> levels;

private:
    void allocateLevels(int from);
    void requireLoaded(int level) const;
    // The Gaussian filter's blurred copy of a level, made on first use.
    std::unique_ptr<Image<unsigned char, 1>>& blurredLevel(int level);

    // The Gaussian filter's working pictures, kept between updates so that a
    // steady one allocates nothing: each level's blurred copy and the blur's
    // horizontal pass.
    std::vector<std::unique_ptr<Image<unsigned char, 1>>> blurred_;
    std::vector<unsigned char> horizontalPass_;
};

// Image record: int32 width, height, stride in bytes, then height rows of
// stride bytes. Reading refuses sizes that are negative, exceed the bytes
// left or the limits (one error line naming `what`, no image).
template <int C>
void WriteImageRecord(SerialiseWriter& writer, const Image<unsigned char, C>& image);
template <int C>
std::unique_ptr<Image<unsigned char, C>> ReadImageRecord(SerialiseReader& reader, const char* what);

extern template void WriteImageRecord<1>(SerialiseWriter&, const Image<unsigned char, 1>&);
extern template void WriteImageRecord<2>(SerialiseWriter&, const Image<unsigned char, 2>&);
extern template std::unique_ptr<Image<unsigned char, 1>> ReadImageRecord<1>(SerialiseReader&, const char*);
extern template std::unique_ptr<Image<unsigned char, 2>> ReadImageRecord<2>(SerialiseReader&, const char*);

}  // namespace OE
