// A reader that lets go of its decoder, and a second reader that starts from the first's
// picture, give the same frames as one that keeps its decoder, over every kind of clip the
// reader is held to.
#include "reader_clip_kinds.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ReaderClips;

class LetGo : public ::testing::TestWithParam<ClipKind> {};

// A reader that let go of its decoder (the player standing at its first frame) opens it
// again at the next request and gives the same frames, byte for byte, whichever way it is
// asked next: forward with the read-ahead running, back, by a jump, and with the decoder let
// go of again and again in between.
TEST_P(LetGo, LettingGoOfTheDecoderChangesNoFrame)
{
    const ClipKind& kind = GetParam();
    const int n = kind.frames;
    auto kept = openClip(clipFor(kind));
    auto released = openClip(clipFor(kind));
    ASSERT_TRUE(kept && released);
    released->releaseDecoder();
    released->releaseDecoder();   // twice in a row is once
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        order.push_back(k);
    for (int k = n - 1; k >= n - 6; --k)
        order.push_back(k);
    for (int k : {n / 2, 1, n / 3, n / 3 + 1, n / 3 + 2})
        order.push_back(k);
    for (size_t i = 0; i < order.size(); ++i) {
        const int k = order[i];
        // Between frames of a forward run, of the steps back and around the jumps.
        if (i % 7 == 3 || k == n - 1 || k == n / 2)
            released->releaseDecoder();
        const QImage expected = kept->frame(k);
        const QImage got = released->frame(k);
        ASSERT_EQ(TestClips::readIndexPattern(got), k) << "request " << i;
        ASSERT_TRUE(got == expected) << "frame " << k << " differs after letting go of the decoder";
    }
    // Regions as a tracking run reads them, after letting go once more.
    released->releaseDecoder();
    QImage into;
    released->setPosition(2 * (1.0 / released->frameRate()));
    ASSERT_TRUE(released->pictureRegions({QRect(0, 0, kWidth, kHeight)}, into));
    EXPECT_EQ(TestClips::readIndexPattern(into), 2);
}

// A second reader (the player beside the windows' reader) starts with the first reader's
// first picture, shared, and decodes nothing at opening: its decoder starts at its first
// request. It gives every frame as the first reader does, byte for byte and with the same
// damage, from the first on, read forward as a run reads them and then by jumps.
TEST_P(LetGo, ASecondReaderStartsFromTheFirstsPictureAndReadsAsItDoes)
{
    const ClipKind& kind = GetParam();
    const int n = kind.frames;
    QString error;
    auto opened = MovieReader::open(clipFor(kind), &error);
    ASSERT_TRUE(opened) << error.toStdString();
    auto another = opened->openAnother(&error);
    ASSERT_TRUE(another) << error.toStdString();
    EXPECT_EQ(another->counters().packetsDecoded, 0);
    EXPECT_EQ(another->counters().conversions, 0);
    EXPECT_EQ(another->frame(0).constBits(), opened->frame(0).constBits()) << "the first picture is not shared";
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        order.push_back(k);
    for (int k : {n / 2, 0, n - 1, n / 3})
        order.push_back(k);
    for (const int k : order) {
        const QImage expected = opened->frame(k);
        const QImage got = another->frame(k);
        ASSERT_EQ(TestClips::readIndexPattern(got), k);
        ASSERT_TRUE(got == expected) << "frame " << k << " differs from the first reader's";
        ASSERT_EQ(another->isDamaged(k), opened->isDamaged(k)) << "frame " << k;
        ASSERT_EQ(another->isMissing(k), opened->isMissing(k)) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LetGo, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ClipKind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
