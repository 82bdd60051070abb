// The value texts of the data files, the strict reading of fields and lines, and the
// file names proposed in the save dialogs.
#include "datafiles/datatext.h"
#include "datafiles/textexport.h"
#include "datafiles/trackedfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace DataFiles;

// Each value is written with doubleText and then read back with parseDouble, and the result must
// equal the original value bit for bit. For example, 1/3 becomes "0.3333333333333333", which is 16
// digits and still reads back as the same double.
TEST(DataText, DoublesAreShortAndReadBackExactly)
{
    struct Case { double v; const char* text; };
    // The cases include the smallest subnormal and the largest finite double, so round-tripping is
    // checked at both ends of the range. 1e21 is where the text switches to exponent form.
    const std::vector<Case> cases = {
        {25.0, "25"}, {29.97, "29.97"}, {0.04, "0.04"}, {-3.25, "-3.25"}, {0.0, "0"},
        {1.0 / 3.0, "0.3333333333333333"}, {1e21, "1e+21"}, {123456789.125, "123456789.125"},
        {5e-324, "5e-324"}, {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(doubleText(c.v), QString::fromLatin1(c.text));
        double back = 0;
        ASSERT_TRUE(parseDouble(QByteArray(c.text), &back));
        EXPECT_EQ(back, c.v);
    }
    // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in an int.
    EXPECT_EQ(intText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(boolText(true), "True");
    EXPECT_EQ(boolText(false), "False");
}

// Each field is parsed both as a real and as an int32. The int form is accepted only for whole
// values within range: "3.0" gives 3, "2147483648" is a valid real but not an int, and any
// leftover or unknown character refuses both.
TEST(DataText, FieldsHoldOneNumberOrAreRefused)
{
    struct Case { const char* field; bool isReal; double real; bool isInt; int32_t integer; };
    const std::vector<Case> cases = {
        {"12", true, 12, true, 12},
        {" -7 ", true, -7, true, -7},
        {"+5", true, 5, true, 5},
        {"3.0", true, 3, true, 3},
        {"3.5", true, 3.5, false, 0},
        {".5", true, 0.5, false, 0},
        {"1e3", true, 1000, true, 1000},
        {"1E+3", true, 1000, true, 1000},
        {"2147483647", true, 2147483647.0, true, 2147483647},
        {"2147483648", true, 2147483648.0, false, 0},
        {"-2147483648", true, -2147483648.0, true, -2147483647 - 1},
        {"", false, 0, false, 0},
        {" ", false, 0, false, 0},
        {"12abc", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"1,5", false, 0, false, 0},
        {"1e", false, 0, false, 0},
        {"--1", false, 0, false, 0},
        {"+-1", false, 0, false, 0},
        {"inf", false, 0, false, 0},
        {"nan", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"1e999", false, 0, false, 0},
        {"1 2", false, 0, false, 0},
        {"\t1", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The -99 start values show up if a parse writes nothing. The outputs are compared only
        // when the parse succeeds.
        double d = -99;
        EXPECT_EQ(parseDouble(QByteArray(c.field), &d), c.isReal);
        if (c.isReal) {
            EXPECT_EQ(d, c.real);
        }
        int32_t i = -99;
        EXPECT_EQ(parseInt(QByteArray(c.field), &i), c.isInt);
        if (c.isInt) {
            EXPECT_EQ(i, c.integer);
        }
    }
}

TEST(DataText, BooleansAreTrueOnlyForTrueInAnyCase)
{
    // Any letter case of "true" is accepted. Leading spaces, extra letters, "1" and "yes" are all
    // false.
    for (const char* t : {"True", "TRUE", "true", "tRuE"})
        EXPECT_TRUE(parseBool(QByteArray(t))) << t;
    for (const char* f : {"False", "", "yes", "1", " true", "truee"})
        EXPECT_FALSE(parseBool(QByteArray(f))) << f;
}

// A CR, LF or CRLF each end exactly one line. Text after the last line end still counts as a line,
// an empty input gives no lines, and "\n" gives one empty line. lineNumber must end equal to the
// number of lines read.
TEST(DataText, LinesEndInLfCrlfOrCr)
{
    struct Case { const char* bytes; std::vector<const char*> lines; };
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Percent-encoding makes the CR and LF bytes visible in the failure trace.
        SCOPED_TRACE(QByteArray(c.bytes).toPercentEncoding().toStdString());
        // The length comes from qstrlen, so the terminating zero is not part of the input.
        LineReader r{QByteArrayView(c.bytes, qstrlen(c.bytes))};
        std::vector<QByteArray> got;
        QByteArrayView l;
        while (r.next(&l))
            got.push_back(l.toByteArray());
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], QByteArray(c.lines[i]));
        EXPECT_EQ(r.lineNumber(), int(c.lines.size()));
    }
}

// Fields are numbered from 1. A tab at the end of the line yields a final empty field, so this
// line has six fields, and asking for field 7 or field 0 fails.
TEST(DataText, FieldsAreSplitAtEveryTab)
{
    const QByteArray line("5\t0\t100\t\t7\t");
    const std::vector<const char*> expected = {"5", "0", "100", "", "7", ""};
    for (size_t n = 0; n < expected.size(); ++n) {
        QByteArrayView f;
        ASSERT_TRUE(field(line, int(n + 1), &f));
        EXPECT_EQ(f.toByteArray(), QByteArray(expected[n]));
    }
    QByteArrayView f;
    EXPECT_FALSE(field(line, 7, &f));
    EXPECT_FALSE(field(line, 0, &f));
    // A line without a tab is a single field.
    ASSERT_TRUE(field("key", 1, &f));
    EXPECT_FALSE(field("key", 2, &f));
}

TEST(DataText, TextValuesStayOnOneLineAndNamesAreBare)
{
    // A tab, LF or CR each become one space, so the value cannot split a field or a line.
    EXPECT_EQ(lineSafe(QStringLiteral("a\tb\nc\rd")), "a b c d");
    struct Case { const char* in; const char* bare; };
    // Only the part after the last '/', '\\' or ':' is kept, so "dir/" gives an empty name.
    const std::vector<Case> cases = {
        {"clip.mov", "clip.mov"}, {"/home/u/clip.mov", "clip.mov"}, {"../../etc/x.mov", "x.mov"},
        {"C:\\videos\\clip.avi", "clip.avi"}, {"Disk:Movies:clip.mov", "clip.mov"}, {"dir/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bareFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.bare)) << c.in;
}

TEST(DataText, NonUtf8TextIsReadAsLatin1)
{
    // Valid UTF-8 is decoded as UTF-8. The lone byte 0xE9 is not valid UTF-8, so that input falls
    // back to Latin-1.
    EXPECT_EQ(decodeText(QByteArray("caf\xc3\xa9.mov")), QStringLiteral("caf\u00e9.mov"));
    EXPECT_EQ(decodeText(QByteArray("caf\xe9.mov")), QStringLiteral("caf\u00e9.mov"));
}

TEST(DataFileNames, ProposedFromTheMovieName)
{
    struct Case { const char* movie; Kind kind; const char* proposed; };
    // The directory part is dropped and the name is cut at its first dot: "run.2.avi" gives "run".
    // An empty movie name leaves only the kind's extension.
    const std::vector<Case> cases = {
        {"clip.mov", Kind::Dot, "clip.dot"},
        {"run.2.avi", Kind::Dot, "run.dot"},
        {"a.b.c", Kind::Area, "a.are"},
        {"clip", Kind::Border, "clip.bor"},
        {"  clip  ", Kind::Sync, "clip.led"},
        {" my clip .mov", Kind::Dot, " my clip .dot"},
        {".mov", Kind::Dot, ".dot"},
        {"", Kind::Dot, ".dot"},
        {"/data/set/run.2.avi", Kind::Border, "run.bor"},
        {"..\\..\\x.mov", Kind::Dot, "x.dot"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proposedName(QString::fromUtf8(c.movie), c.kind), QString::fromUtf8(c.proposed)) << c.movie;
}

TEST(DataFileNames, KindByMode)
{
    // Only the mode and type pairs listed here are checked to map to a kind. The loop below checks
    // pairs that give no kind at all.
    EXPECT_EQ(kindForMode(1, 1), Kind::Dot);
    EXPECT_EQ(kindForMode(1, 2), Kind::Area);
    EXPECT_EQ(kindForMode(2, 2), Kind::Border);
    EXPECT_EQ(kindForMode(3, 1), Kind::Sync);
    for (auto [mode, type] : {std::pair{0, 1}, {4, 1}, {1, 3}, {1, 0}, {-1, 1}})
        EXPECT_FALSE(kindForMode(mode, type).has_value()) << mode << " " << type;
}

TEST(DataFileNames, ExportNamesReplaceTheFirstExtension)
{
    EXPECT_EQ(textExportName("clip.dot", Kind::Dot), "clip.txt");
    // Only the first ".dot" is replaced. A name whose extension does not match the kind is
    // returned unchanged, and any directory part is dropped.
    EXPECT_EQ(textExportName("a.dot.dot", Kind::Dot), "a.txt.dot");
    EXPECT_EQ(textExportName("clip.are", Kind::Dot), "clip.are");
    EXPECT_EQ(textExportName("", Kind::Dot), "");
    EXPECT_EQ(textExportName("clip.bor", Kind::Border), "clip.txt");
    EXPECT_EQ(textExportName("/tmp/clip.bor", Kind::Border), "clip.txt");
}
