// The binary tracked-data files (big-endian, exact lengths) and the plain text exports.
#include "datafiles/binaryfile.h"
#include "datafiles/textexport.h"
#include "datafiles_test_support.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

using namespace DataFiles;
using namespace DataFilesTest;

namespace {

// Each test starts from a reset store and a cleared state, so the values one test sets in the
// shared Init store do not reach the next; bytes() builds one kind's file in memory.
class BinaryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStore();
        clearState(state);
    }

    // The check is EXPECT, not ASSERT, so a refused build lets the test go on with an empty array;
    // the ASSERT_EQ on the size that most callers make next then stops it.
    QByteArray bytes(Kind kind)
    {
        QString problem;
        std::optional<QByteArray> b = binaryBytes(kind, state, &problem);
        EXPECT_TRUE(b.has_value()) << problem.toStdString();
        return b.value_or(QByteArray());
    }

    TrackingState state;
};

// Reads a big-endian Int32 at byte `at` with no bounds check: the caller keeps at + 4 within the
// array.
int32_t int32At(const QByteArray& b, qsizetype at)
{
    return qFromBigEndian<int32_t>(b.constData() + at);
}

int16_t int16At(const QByteArray& b, qsizetype at)
{
    return qFromBigEndian<int16_t>(b.constData() + at);
}

// Three dots over frames 0 to 20, dot i at frame f holding X = 100i + f and Y = -(100i + f); dot 3
// at frame 20 is (320, -320). The rate 29.97 and the 12.9 mm are fractions, so the tests see how
// the file rounds them.
void threeDots()
{
    Init::NumberOfDots = 3;
    Init::NrTrackedFrames = 20;
    Init::ReferenceTrackNr = 4;
    Init::SetFrameRate(29.97);
    Init::CalibMillimeters = 12.9;
    Init::CalibPixels = 80;
    for (int f = 0; f <= 20; ++f)
        for (int i = 1; i <= 3; ++i) {
            Init::BufDotX.set(i, f, 100 * i + f);
            Init::BufDotY.set(i, f, -(100 * i + f));
        }
}

} // namespace

TEST_F(BinaryFiles, DotFileLayout)
{
    threeDots();
    const QByteArray b = bytes(Kind::Dot);
    // 366 = 106 + 8 + 12 + 20 x 12: the fixed header, the 8 bytes of the name, a reference block,
    // then one block per tracked frame, each 3 dots x (X, Y) x 2 bytes.
    ASSERT_EQ(b.size(), 366);  // header 106 + 8 ("clip.mov"), reference 12, 20 frames of 12
    EXPECT_EQ(int32At(b, 0), 1);
    // The movie name is a length byte at offset 4 and then its bytes, so every field after it
    // moves by the name's length L.
    EXPECT_EQ(b.mid(4, 9), QByteArray("\x08" "clip.mov"));
    const qsizetype L = 8;
    EXPECT_EQ(int32At(b, 5 + L), 250);
    EXPECT_EQ(int32At(b, 9 + L), 29);       // the rate as an integer
    EXPECT_EQ(int32At(b, 29 + L), 3);
    EXPECT_EQ(int32At(b, 37 + L), 4);
    EXPECT_EQ(int32At(b, 53 + L), 12);      // 12.9 mm truncated
    EXPECT_EQ(int32At(b, 69 + L), 1);       // CalibHorizontal
    EXPECT_EQ(b.at(105 + L), '\0');         // the empty reserved string
    // The block right after the header is the reference frame's, here frame 4: dot 1 there is
    // (104, -104).
    EXPECT_EQ(int16At(b, 106 + L), 104);    // dot 1 at the reference frame 4
    EXPECT_EQ(int16At(b, 108 + L), -104);
    EXPECT_EQ(int16At(b, 106 + L + 12), 101);  // frame 1 follows the reference block
    // The last Int16: frame 20's block starts at 126 + 19 x 12 = 354, and dot 3's Y is its fifth
    // and sixth value, at 364.
    EXPECT_EQ(int16At(b, 364), -320);       // dot 3, y, frame 20

    // No dots gives the header alone; dots with no tracked frames still get the reference block.
    Init::NumberOfDots = 0;
    EXPECT_EQ(bytes(Kind::Dot).size(), 114);
    Init::NumberOfDots = 3;
    Init::NrTrackedFrames = 0;
    EXPECT_EQ(bytes(Kind::Dot).size(), 114 + 12);
}

TEST_F(BinaryFiles, AreaAndBorderSizes)
{
    Init::TotalNrCorrAreas = 2;
    Init::NrTrackedFrames = 10;
    Init::CorrW.set(1, 30);
    Init::CorrH.set(2, 12);
    const QByteArray area = bytes(Kind::Area);
    // Area 1's width is the first Int16 after the 114-byte header and area 2's height the fourth,
    // at 120.
    ASSERT_EQ(area.size(), 114 + 96);
    EXPECT_EQ(int16At(area, 114), 30);
    EXPECT_EQ(int16At(area, 120), 12);

    Init::NrBorderSteps = 30;
    Init::NrTrackedFrames = 5;
    // 620 = 5 frames x 124: each frame holds steps 0 to 30, 31 of them, with two Int16 components
    // each; no reference block follows the 134-byte border header.
    EXPECT_EQ(bytes(Kind::Border).size(), 134 + 620);
    Init::NrTrackedFrames = 0;
    EXPECT_EQ(bytes(Kind::Border).size(), 134);
}

TEST_F(BinaryFiles, DotAndBorderReadBack)
{
    threeDots();
    QString problem;
    std::optional<BinaryData> dot = parseBinary(bytes(Kind::Dot), Kind::Dot, &problem);
    ASSERT_TRUE(dot.has_value()) << problem.toStdString();
    // The store is reset between parse and commit, so every value checked below came from the
    // file.
    resetStore();
    // Set to 2 so the check below shows the commit making it 1.
    Init::DotType = 2;
    commitBinary(*dot, QStringLiteral("chosen.dot"), state);
    EXPECT_EQ(Init::NumberOfDots, 3);
    EXPECT_EQ(Init::ReferenceTrackNr, 4);
    // The rate went into the file as the integer 29, and the 12.9 mm as 12.
    EXPECT_EQ(Init::newFPS, 29.0);
    EXPECT_EQ(Init::CalibMillimeters, 12.0);
    EXPECT_TRUE(Init::Calibrated);
    EXPECT_EQ(Init::BufDotX(3, 20), 320);
    EXPECT_EQ(Init::BufDotY(2, 4), -204);
    // Frames are stored from 1 up, so frame 0 stays at the reset store's zero.
    EXPECT_EQ(Init::BufDotX(1, 0), 0);     // frame 0 is not in the file
    EXPECT_EQ(Init::DotFileName, "chosen.dot");
    EXPECT_EQ(Init::TrackedFileName, "chosen.dot");
    EXPECT_EQ(Init::TrackMode, 1);
    EXPECT_EQ(Init::DotType, 1);
    EXPECT_TRUE(Init::DotDataAvailable);

    resetStore();
    Init::NrBorderSteps = 3;
    Init::NrTrackedFrames = 2;
    Init::ScanBorderType = 2;
    Init::LeftX = 7;
    Init::BotY = 70;
    // 9.9 reads back as 9.0, as the rate and the millimeters do.
    state.BorderStepSize = 9.9;
    for (int f = 1; f <= 2; ++f)
        for (int i = 0; i <= 3; ++i)
            for (int k = 0; k <= 3; ++k)
                Init::BorderBuf.set(i, f, k, 1000 * f + 10 * i + k);
    std::optional<BinaryData> border = parseBinary(bytes(Kind::Border), Kind::Border, &problem);
    ASSERT_TRUE(border.has_value()) << problem.toStdString();
    resetStore();
    // A rectangle put in before the commit; the file's LED flag is 0, so the commit keeps it.
    setLed(1, 2, 3, 4);
    commitBinary(*border, QStringLiteral("b.bor"), state);
    EXPECT_EQ(Init::NrBorderSteps, 3);
    EXPECT_EQ(Init::ScanBorderType, 2);
    EXPECT_EQ(Init::LeftX, 7);
    EXPECT_EQ(Init::BotY, 70);
    EXPECT_EQ(state.BorderStepSize, 9.0);
    // Value 1000f + 10i + k: step 0 frame 1 component 1 is 1001, step 3 frame 2 component 2 is
    // 2032.
    EXPECT_EQ(Init::BorderBuf(0, 1, 1), 1001);
    EXPECT_EQ(Init::BorderBuf(3, 2, 2), 2032);
    EXPECT_EQ(Init::BorderBuf(3, 2, 0), 0);  // components 0 and 3 are not stored
    EXPECT_EQ(Init::BorderBuf(3, 2, 3), 0);
    EXPECT_EQ(Init::LedArea->x2, 3);         // flag 0: the rectangle stays
    EXPECT_EQ(Init::TrackMode, 2);
    EXPECT_TRUE(Init::BorderDataAvailable);
    EXPECT_EQ(Init::TrackedFileName, "b.bor");
}

TEST_F(BinaryFiles, TheLedRectangleIsReadWhenTheFlagIsOne)
{
    // No steps and one frame: a 134-byte header and one frame of step 0's two components.
    Init::NrBorderSteps = 0;
    Init::NrTrackedFrames = 1;
    QByteArray b = bytes(Kind::Border);
    const qsizetype L = 8;
    // The LED flag set to 1 makes the reader look for 8 more bytes at the header's end.
    qToBigEndian<int32_t>(1, b.data() + 97 + L);
    qToBigEndian<int32_t>(2, b.data() + 93 + L);  // CalibHorizontal 2 reads False
    QByteArray led(8, '\0');
    for (int i = 0; i < 4; ++i)
        qToBigEndian<int16_t>(int16_t(-10 * (i + 1)), led.data() + 2 * i);
    // The four Int16 values -10, -20, -30, -40 go in at the header's end, before the frame data,
    // so the file's length again matches what its header says.
    b.insert(126 + L, led);
    QString problem;
    std::optional<BinaryData> d = parseBinary(b, Kind::Border, &problem);
    ASSERT_TRUE(d.has_value()) << problem.toStdString();
    commitBinary(*d, QStringLiteral("led.bor"), state);
    EXPECT_EQ(Init::LedArea->x1, -10);
    EXPECT_EQ(Init::LedArea->y1, -20);
    EXPECT_EQ(Init::LedArea->x2, -30);
    EXPECT_EQ(Init::LedArea->y2, -40);
    EXPECT_FALSE(Init::CalibHorizontal);
}

TEST_F(BinaryFiles, StoresThatDoNotFitAreRefused)
{
    // Each case spoils one value of an otherwise writable store and checks the start of the
    // message naming it.
    struct Case { const char* name; Kind kind; std::function<void()> spoil; const char* says; };
    const std::vector<Case> cases = {
        {"300 dots", Kind::Dot, [] { Init::NumberOfDots = 300; }, "the number of dots, 300"},
        {"6 areas", Kind::Area, [] { Init::TotalNrCorrAreas = 6; }, "the number of areas, 6"},
        {"800 steps", Kind::Border, [] { Init::NrBorderSteps = 800; }, "the number of border steps, 800"},
        {"frame 10000", Kind::Dot, [] { Init::NrTrackedFrames = 10000; }, "the number of tracked frames, 10000"},
        {"reference -1", Kind::Dot, [] { Init::ReferenceTrackNr = -1; }, "the reference frame, -1"},
        {"rate 0.5", Kind::Dot, [] { Init::SetFrameRate(0.5); }, "the frame rate, 0, is not above 0"},
        {"a 16-bit overflow", Kind::Dot, [] { Init::BufDotX.set(1, 1, 40000); }, "the value 40000 does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so the spoiled value of one case does not stay for the next.
        resetStore();
        Init::NumberOfDots = 1;
        Init::NrTrackedFrames = 1;
        c.spoil();
        QString problem;
        EXPECT_FALSE(binaryBytes(c.kind, state, &problem).has_value());
        EXPECT_TRUE(problem.startsWith(QLatin1String(c.says))) << problem.toStdString();
    }
}

TEST_F(BinaryFiles, DamagedFilesAreRefused)
{
    threeDots();
    const QByteArray dot = bytes(Kind::Dot);
    Init::NrBorderSteps = 2;
    Init::NrTrackedFrames = 2;
    const QByteArray border = bytes(Kind::Border);
    // Takes its array by value, so each case spoils its own copy of one intact file.
    auto withInt = [](QByteArray b, qsizetype at, int32_t v) {
        qToBigEndian<int32_t>(v, b.data() + at);
        return b;
    };
    const qsizetype L = 8;
    struct Case { const char* name; Kind kind; QByteArray b; const char* says; };
    const std::vector<Case> cases = {
        {"empty", Kind::Dot, QByteArray(), "it is empty"},
        {"three bytes", Kind::Dot, dot.left(3), "it ends inside its header"},
        {"a name longer than the file", Kind::Dot, QByteArray("\0\0\0\1\xff" "ab", 7), "it ends inside its header"},
        {"cut in the header", Kind::Border, border.left(100), "it ends inside its header"},
        {"cut in the frames", Kind::Dot, dot.left(dot.size() - 1), "it is cut short"},
        {"one byte more", Kind::Dot, dot + 'x', "it holds 1 bytes more"},
        {"300 dots", Kind::Dot, withInt(dot, 29 + L, 300), "the number of dots, 300"},
        // Any frame count that has frame numbers is the layout's: a claim of more frames
        // than the file holds is cut short, one past the frame numbers is refused.
        {"10000 frames", Kind::Dot, withInt(dot, 33 + L, 10000), "it is cut short"},
        {"frames past the frame numbers", Kind::Dot, withInt(dot, 33 + L, INT32_MAX),
         "the number of tracked frames, 2147483647, lies outside 0 to 2147483645"},
        {"reference past the frame numbers", Kind::Dot, withInt(dot, 37 + L, INT32_MAX - 1), "the reference frame, 2147483646"},
        {"800 steps", Kind::Border, withInt(border, 85 + L, 800), "the number of border steps, 800"},
        {"rate 0", Kind::Border, withInt(border, 9 + L, 0), "the frame rate, 0"},
        {"movie frames past the frame numbers", Kind::Dot, withInt(dot, 5 + L, INT32_MAX), "the number of frames, 2147483647"},
        {"a huge claim in a small file", Kind::Border, withInt(withInt(border, 85 + L, 720), 41 + L, 9002), "it is cut short"},
        {"an LED rectangle that is not there", Kind::Border, withInt(border, 97 + L, 1), "it is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        EXPECT_FALSE(parseBinary(c.b, c.kind, &problem).has_value());
        EXPECT_TRUE(problem.startsWith(QLatin1String(c.says))) << problem.toStdString();
    }
    QString problem;
    // An intact dot file is still refused when read as an area file; only the refusal is checked
    // here, not its message.
    EXPECT_FALSE(parseBinary(dot, Kind::Area, &problem).has_value());
}

TEST_F(BinaryFiles, SavingAndReadingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    threeDots();
    const QString path = dir.filePath("clip.dot");
    QString message;
    ASSERT_TRUE(saveBinary(path, Kind::Dot, state, &message)) << message.toStdString();
    // 366 bytes, as in DotFileLayout, now through the file on disk.
    EXPECT_EQ(readAll(path).size(), 366);
    std::optional<BinaryData> d = readBinary(path, Kind::Dot, &message);
    ASSERT_TRUE(d.has_value()) << message.toStdString();
    EXPECT_EQ(d->itemCount, 3);

    // A refused save leaves the file that was there.
    Init::NumberOfDots = 251;
    // 251 dots fails the build, and the check below shows the file on disk keeps its 366 bytes.
    EXPECT_FALSE(saveBinary(path, Kind::Dot, state, &message));
    EXPECT_TRUE(message.contains("the number of dots, 251")) << message.toStdString();
    EXPECT_EQ(readAll(path).size(), 366);

    ASSERT_TRUE(writeAll(path, "short"));
    EXPECT_FALSE(readBinary(path, Kind::Dot, &message).has_value());
    // A file too short to read is refused with a message that names the file in quotes.
    EXPECT_TRUE(message.contains("\"clip.dot\"")) << message.toStdString();
}

// The header records the frame count (an Int32) and a file must be exactly as long as
// its counts say: a recording past 9,000 frames, and past the 65,535 an Int16 would hold,
// keeps the layout, and is written and read back whole. (Readers of before the tables
// followed the video refused such a file, naming its frame count: none cut it.)
TEST_F(BinaryFiles, LongRecordingsKeepTheLayoutAndReadBackWhole)
{
    constexpr int32_t kFrames = 70001;
    constexpr qsizetype L = 8;  // "clip.mov"
    // Frames at the ends of the range, around 9000 and on either side of 65535, the most an
    // unsigned Int16 holds.
    const int32_t frames[] = {1, 9000, 9001, 65535, 65536, 70001};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Init::SizeFrameTables(kFrames);
    Init::TotalNrFrames = kFrames;
    Init::NrTrackedFrames = kFrames;
    Init::NumberOfDots = 2;
    Init::ReferenceTrackNr = 65536;
    for (const int32_t f : frames)
        for (int32_t i = 1; i <= 2; ++i) {
            // Values taken modulo 30000 and 20000 so each still fits an Int16: at most 30002 and
            // at least -20002.
            Init::BufDotX.set(i, f, f % 30000 + i);
            Init::BufDotY.set(i, f, -(f % 20000) - i);
        }
    const QByteArray dot = bytes(Kind::Dot);
    // 2 dots make 8-byte blocks: the header, the name, the reference block, then 70001 frame
    // blocks; qsizetype keeps the product out of int.
    ASSERT_EQ(dot.size(), 106 + L + 8 + qsizetype(8) * kFrames);
    EXPECT_EQ(int32At(dot, 5 + L), kFrames);
    EXPECT_EQ(int32At(dot, 33 + L), kFrames);
    EXPECT_EQ(int32At(dot, 37 + L), 65536);
    // Frame 1 follows the reference block, so frame f's block starts 8(f - 1) bytes later; dot 1's
    // X at frame 65536 is 65536 % 30000 + 1 = 5537.
    EXPECT_EQ(int16At(dot, 106 + L + 8 + 8 * qsizetype(65536 - 1)), 65536 % 30000 + 1);

    Init::NrBorderSteps = 2;
    Init::ScanBorderType = 2;
    for (const int32_t f : frames)
        for (int32_t i = 0; i <= 2; ++i)
            for (int32_t k = 1; k <= 2; ++k)
                Init::BorderBuf.set(i, f, k, f % 10000 + 10 * i + k);
    const QByteArray border = bytes(Kind::Border);
    // Two steps make 3 step entries of two components, 12 bytes a frame.
    ASSERT_EQ(border.size(), 126 + L + qsizetype(12) * kFrames);
    EXPECT_EQ(int32At(border, 41 + L), kFrames);

    QString message;
    const QString dotPath = dir.filePath("long.dot"), borderPath = dir.filePath("long.bor");
    ASSERT_TRUE(saveBinary(dotPath, Kind::Dot, state, &message)) << message.toStdString();
    ASSERT_TRUE(saveBinary(borderPath, Kind::Border, state, &message)) << message.toStdString();

    // Read back with no video open: the tables are sized to the files' frames.
    Init::SizeFrameTables(Init::kLastFrameAtStart - Init::kSpareFrames);
    // The tables are shrunk back to their size at start and the store reset, so reading must grow
    // them to the files' frames.
    resetStore();
    std::optional<BinaryData> d = readBinary(dotPath, Kind::Dot, &message);
    ASSERT_TRUE(d.has_value()) << message.toStdString();
    // An empty message: the long files are read without a warning.
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    commitBinary(*d, QStringLiteral("long.dot"), state);
    std::optional<BinaryData> b = readBinary(borderPath, Kind::Border, &message);
    ASSERT_TRUE(b.has_value()) << message.toStdString();
    commitBinary(*b, QStringLiteral("long.bor"), state);
    EXPECT_EQ(Init::NrTrackedFrames, kFrames);
    EXPECT_EQ(Init::TotalNrFrames, kFrames);
    EXPECT_EQ(Init::ReferenceTrackNr, 65536);
    EXPECT_GE(Init::LastFrame(), kFrames);
    for (const int32_t f : frames) {
        SCOPED_TRACE(f);
        for (int32_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(Init::BufDotX(i, f), f % 30000 + i);
            EXPECT_EQ(Init::BufDotY(i, f), -(f % 20000) - i);
        }
        for (int32_t i = 0; i <= 2; ++i)
            for (int32_t k = 1; k <= 2; ++k)
                EXPECT_EQ(Init::BorderBuf(i, f, k), f % 10000 + 10 * i + k);
    }
    // Frame 70000 was never set, so it reads back as the zero of an unset frame.
    EXPECT_EQ(Init::BufDotX(1, 70000), 0);
    // Init is shared by every test, so the tables go back to their size at start.
    Init::SizeFrameTables(Init::kLastFrameAtStart - Init::kSpareFrames);
}

TEST_F(BinaryFiles, LongMovieNamesAreCutAtACharacter)
{
    // é takes 2 bytes in UTF-8, so a single length byte cannot hold all 400.
    Init::MovieFileName = QString(200, QChar(0x00e9));  // 400 bytes of UTF-8
    const QByteArray b = bytes(Kind::Dot);
    // 254 = 127 whole characters; 255 would end the name in the middle of the 128th.
    EXPECT_EQ(uchar(b.at(4)), 254);
    QString problem;
    std::optional<BinaryData> d = parseBinary(b, Kind::Dot, &problem);
    ASSERT_TRUE(d.has_value()) << problem.toStdString();
    EXPECT_EQ(d->movieFileName, QString(127, QChar(0x00e9)));
}

namespace {

// Runs `body` on a text stream into an in-memory buffer and returns what it wrote as UTF-8; the
// flush is needed because the stream holds text back until then.
QString exported(const std::function<void(QTextStream&)>& body)
{
    QByteArray b;
    QBuffer buffer(&b);
    buffer.open(QIODevice::WriteOnly);
    QTextStream out(&buffer);
    body(out);
    out.flush();
    return QString::fromUtf8(b);
}

} // namespace

TEST_F(BinaryFiles, DotTextExport)
{
    Init::DotFileName = QStringLiteral("clip.dot");
    Init::NumberOfDots = 2;
    Init::NrTrackedFrames = 2;
    Init::ReferenceTrackNr = 0;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 2;
    Init::CalibMillimeters = 2.5;
    for (int f = 0; f <= 2; ++f)
        for (int i = 1; i <= 2; ++i) {
            Init::BufDotX.set(i, f, 10 * i + f);
            Init::BufDotY.set(i, f, 20 * i + f);
        }
    ASSERT_EQ(checkDotTextExport(), "");
    // Each frame row holds each dot's X then Y: frame 0 has dot 1 at (10, 20) and dot 2 at (20,
    // 40). The movie name, 250 frames, FPS 0 and 320 x 240 come from the store as reset, and the
    // last row has no newline.
    EXPECT_EQ(exported([](QTextStream& out) { writeDotTextExport(out); }),
              "DotFileFormat\t1\n"
              "MovieFilename\tclip.mov\n"
              "DotFilename\tclip.dot\n"
              "TotalNrFrames\t250\n"
              "FPS\t0\n"
              "FrameSizeX\t320\n"
              "FrameSizeY\t240\n"
              "SearchSizeDot\t15\n"
              "NumberOfDots\t2\n"
              "NrTrackedFrames\t2\n"
              "\n"
              "StartTrackNr\t1\n"
              "\n"
              "StopTrackNr\t2\n"
              "CalibMillimeters\t2.5\n"
              "CalibPixels\t0\n"
              " \n"
              "\tDot:  1\t\tDot:  2\t    \n"
              "Ref Frame: 0\t10\t20\t20\t40\t    \n"
              "1\t11\t21\t21\t41\t    \n"
              "2\t12\t22\t22\t42\t");

    Init::NumberOfDots = 0;
    Init::NrTrackedFrames = 0;
    // With no dots and no frames the text ends at the reference row's label.
    EXPECT_TRUE(exported([](QTextStream& out) { writeDotTextExport(out); }).endsWith(" \n    \nRef Frame: 0\t"));
    Init::NumberOfDots = 251;
    // The text export refuses 251 dots with the same message as the binary file.
    EXPECT_TRUE(checkDotTextExport().startsWith("the number of dots, 251"));
}

TEST_F(BinaryFiles, BorderTextExport)
{
    Init::BorderFileName = QStringLiteral("clip.bor");
    Init::NrBorderSteps = 2;
    Init::NrTrackedFrames = 1;
    Init::LeftX = 1;
    Init::RightX = 2;
    Init::TopY = 3;
    Init::BotY = 4;
    state.BorderStepSize = 12.5;
    // Frame 1 of steps 1 and 2 holds 10i + k for components 0 to 3.
    for (int i = 1; i <= 2; ++i)
        for (int k = 0; k <= 3; ++k)
            Init::BorderBuf.set(i, 1, k, 10 * i + k);
    const QString head = "BorFileFormat\t1\n"
                         "MovieFilename\tclip.mov\n"
                         "BorderFilename\tclip.bor\n"
                         "TotalNrFrames\t250\n"
                         "FPS\t0\n"
                         "FrameSizeX\t320\n"
                         "FrameSizeY\t240\n"
                         "LeftX\t1\n"
                         "RightX\t2\n"
                         "TopY\t3\n"
                         "BotY\t4\n"
                         "NrTrackedFrames\t1\n"
                         "ReferenceTrackNr\t0\n"
                         "StartTrackNr\t0\n"
                         "StopTrackNr\t0\n"
                         "CalibMillimeters\t0\n"
                         "CalibPixels\t0\n"
                         "OrgXCalib\t20\n"
                         "OrgYCalib\t20\n";
    struct Case { int type; const char* tail; };
    const std::vector<Case> cases = {
        {2, "Frame nr:\tDot:  1 (U)\t (L)Frame nr:\tDot:  2 (U)\t (L)    \n1\t11\t12\t21\t22\t"},
        {1, "Frame nr:\tDot:  1Frame nr:\tDot:  2    \n1\t11\t21\t"},
        {3, "Frame nr:\tDot:  1Frame nr:\tDot:  2    \n1\t13\t23\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Init::ScanBorderType = c.type;
        ASSERT_EQ(checkBorderTextExport(), "");
        EXPECT_EQ(exported([this](QTextStream& out) { writeBorderTextExport(out, state); }),
                  head + QStringLiteral("ScanBorderType\t%1\nBorderType\t1\nNrBorderSteps\t2\nBorderStepSize\t12.5\n \n").arg(c.type)
                      + QString::fromLatin1(c.tail));
    }
    // A border type outside the cases above is refused by the check.
    Init::ScanBorderType = 9;
    EXPECT_FALSE(checkBorderTextExport().isEmpty());
    // The test save writes a single line, here with True.
    EXPECT_EQ(exported([](QTextStream& out) { writeTestSave(out, true); }), "LightToDark\tTrue\n");
}
