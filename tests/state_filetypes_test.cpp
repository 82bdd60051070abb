// The file type table and the dialog filters built from type names.
#include "state/filetypes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct TypeRow {
    const FileType* global;
    const char* name;
    const char* extensions;
    const char* macType;
    const char* macCreator;
};

TEST(FileTypes, InitializeRegistersTheThirteenTypes)
{
    using namespace FileTypes;
    _Initialize();
    const std::vector<TypeRow> rows{
        {&pJpeg, "image/jpeg", ".jfif;.jpe;.jpeg;.jpg", "JPEG", "prvw"},
        {&pPng, "image/png", ".png", "PNGf", "ogle"},
        {&pText, "text/plain", ".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;.text;.txt",
         "TEXT", "????"},
        {&pQuicktime, "video/quicktime", ".moov;.mov;.qt;.mqv", "MooV", "TVOD"},
        {&pMpeg, "video/mpeg", ".mpe;.mpeg;.mpg;.m1s;.m1v;.m1a;.m75;.m15;.mp2;.mpm;.mpv;.mpa", "MPEG", "TVOD"},
        {&pApplicationMacbinary, "application/macbinary", ".bin", "BINA", "SITx"},
        {&pVideoAvi, "video/avi", ".avi;.vfw;.avi", "VfW ", "TVOD"},
        {&pVideoMsvideo, "video/msvideo", ".avi;.vfw;.avi", "VfW ", "TVOD"},
        {&pVideoXDv, "video/x-dv", ".dv;.dif", "dvc!", "TVOD"},
        {&pVideoXMsWmv, "video/x-ms-wmv", ".wmv;.wma;.wm;.asf;.ass;.wvx;.wmx;.wax;.asx", "ASF_", "TVOD"},
        {&pVideoXMsWm, "video/x-ms-wm", ".wmv;.wma;.wm;.asf;.ass;.wvx;.wmx;.wax;.asx", "ASF_", "TVOD"},
        {&pVideoXMpeg, "video/x-mpeg", ".mpeg;.mpg;.m1s;.m1v;.m1a;.m75;.m15;.mp2;.mpm;.mpv;.mpa", "MPEG", "TVOD"},
        {&pVideoMp4, "video/mp4", ".mp4", "mpg4", "TVOD"},
    };
    for (const TypeRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.global->Name, QLatin1String(r.name));
        EXPECT_EQ(r.global->Extensions, QLatin1String(r.extensions));
        EXPECT_EQ(r.global->MacType, QLatin1String(r.macType));
        EXPECT_EQ(r.global->MacCreator, QLatin1String(r.macCreator));
        EXPECT_EQ(r.global->MacType.size(), 4);
        EXPECT_EQ(r.global->MacCreator.size(), 4);
    }
}

struct FilterCase {
    const char* typeNames;
    QStringList want;
};

TEST(FileTypes, NameFiltersListTheKnownTypesInOrderAndAlwaysAllFiles)
{
    const QString text = "text/plain (*.asc *.ascii *.bas *.c *.class *.cp *.cpp *.h *.hp *.hpp *.i3 *.java *.m2 "
                         "*.m3 *.mak *.text *.txt *.dot *.are *.bor *.led)";
    const QString jpeg = "image/jpeg (*.jfif *.jpe *.jpeg *.jpg)";
    const QString all = "All files (*)";
    const std::vector<FilterCase> cases{
        {"text/plain", {text, all}},
        // image/x-pict is no type of the table.
        {"image/x-pict;image/jpeg", {jpeg, all}},
        // The movie writer passes one blank; nothing known at all still lets the user choose.
        {" ", {all}},
        {"", {all}},
        {"image/x-pict", {all}},
        {";;", {all}},
        // A type whose extension list repeats one offers it once.
        {"video/avi", {"video/avi (*.avi *.vfw)", all}},
        // Names compare without regard to case and surrounding blanks, and a repeated
        // name gives one filter.
        {" TEXT/Plain ;text/plain", {text, all}},
        {"video/mp4;video/x-dv",
         {"All supported files (*.mp4 *.dv *.dif)", "video/mp4 (*.mp4)", "video/x-dv (*.dv *.dif)", all}},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(FileTypes::NameFilters(QString::fromLatin1(c.typeNames)), c.want) << '"' << c.typeNames << '"';
}

// Whether a Qt name filter such as "text/plain (*.txt *.dot)" lets the dialog show a
// file, matched the way QFileDialog matches its patterns.
bool offers(const QString& filter, const QString& fileName)
{
    const int open = filter.lastIndexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return false;
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& p : patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

TEST(FileTypes, TextFilterOffersEverySavedDataFileAgain)
{
    const QStringList filters = FileTypes::NameFilters("text/plain");
    ASSERT_FALSE(filters.isEmpty());
    for (const char* name : {"clip.dot", "clip.are", "clip.bor", "clip.led", "HitList2.txt", "pairs.text"})
        EXPECT_TRUE(offers(filters.first(), QLatin1String(name))) << name;
    EXPECT_FALSE(offers(filters.first(), "clip.mov"));
}

TEST(FileTypes, OpenVideoFilterOffersEveryKnownVideoAtOnce)
{
    const QStringList filters = FileTypes::NameFilters(
        "video/quicktime;video/x-msvideo;video/avi;video/msvideo;video/x-dv;video/mp4;video/x-mpeg;video/x-ms-wmv");
    // The combined filter, seven known types (video/x-msvideo is no type), all files.
    ASSERT_EQ(filters.size(), 1 + 7 + 1);
    EXPECT_EQ(filters.at(1), "video/quicktime (*.moov *.mov *.qt *.mqv)");
    EXPECT_EQ(filters.last(), "All files (*)");
    for (const char* name : {"a.mov", "a.MOV", "a.avi", "a.dv", "a.mp4", "a.mpg", "a.wmv", "a.qt"})
        EXPECT_TRUE(offers(filters.first(), QLatin1String(name))) << name;
    for (const char* name : {"a.txt", "a.jpg", "a.mkv"})
        EXPECT_FALSE(offers(filters.first(), QLatin1String(name))) << name;
}

} // namespace
