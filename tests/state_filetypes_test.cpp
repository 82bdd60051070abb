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

TEST(FileTypes, NameFiltersOfferOurKindsUnderOurTitlesAndAlwaysAllFiles)
{
    const QString text = "Text files (*.txt *.TXT *.text *.TEXT *.asc *.ASC *.ascii *.ASCII)";
    const QString jpeg = "JPEG pictures (*.jpg *.JPG *.jpeg *.JPEG *.jpe *.JPE *.jfif *.JFIF)";
    const QString png = "PNG pictures (*.png *.PNG)";
    const QString all = "All files (*)";
    const std::vector<FilterCase> cases{
        {"text/plain", {text, all}},
        {"DotFile", {"Dot files (*.dot *.DOT)", all}},
        {"AreaFile", {"Area files (*.are *.ARE)", all}},
        {"BorderFile", {"Border files (*.bor *.BOR)", all}},
        {"SyncFile", {"Sync files (*.led *.LED)", all}},
        {"BinaryDotFile", {"Binary dot files (*.dot *.DOT)", all}},
        {"BinaryAreaFile", {"Binary area files (*.are *.ARE)", all}},
        {"BinaryBorderFile", {"Binary border files (*.bor *.BOR)", all}},
        {"application/macbinary", {"Binary files (*.bin *.BIN)", all}},
        // image/x-pict is no type of the table.
        {"image/x-pict;image/jpeg", {jpeg, all}},
        {"image/x-pict;image/jpeg;image/png",
         {"All supported files (*.jpg *.JPG *.jpeg *.JPEG *.jpe *.JPE *.jfif *.JFIF *.png *.PNG)", jpeg, png, all}},
        // The movie writer passes one blank; nothing known at all still lets the user choose.
        {" ", {all}},
        {"", {all}},
        {"image/x-pict", {all}},
        {";;", {all}},
        // Names compare without regard to case and surrounding blanks, and a repeated
        // name gives one filter.
        {" TEXT/Plain ;text/plain", {text, all}},
        {" dotfile ;DotFile", {"Dot files (*.dot *.DOT)", all}},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(FileTypes::NameFilters(QString::fromLatin1(c.typeNames)), c.want) << '"' << c.typeNames << '"';
}

// Whether a Qt name filter such as "Dot files (*.dot *.DOT)" lets a dialog show a file,
// for a dialog that matches patterns with regard to case, as some desktops' do.
bool offers(const QString& filter, const QString& fileName)
{
    const int open = filter.lastIndexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return false;
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& p : patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p));
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

TEST(FileTypes, EachDataFileDialogOffersItsOwnKindOnly)
{
    struct Case {
        const char* kind;
        std::vector<const char*> offered, refused;
    };
    const std::vector<Case> cases{
        {"DotFile", {"clip.dot", "CLIP.DOT"}, {"clip.are", "clip.bor", "clip.txt", "main.cpp"}},
        {"AreaFile", {"clip.are", "CLIP.ARE"}, {"clip.dot", "clip.txt"}},
        {"BorderFile", {"clip.bor", "CLIP.BOR"}, {"clip.dot", "clip.led"}},
        {"SyncFile", {"clip.led"}, {"clip.dot"}},
        {"BinaryDotFile", {"clip.dot"}, {"clip.bin", "clip.bor"}},
        {"BinaryBorderFile", {"clip.bor"}, {"clip.bin", "clip.dot"}},
        // Text exports, lists and reports: plain text, but no program sources.
        {"text/plain", {"HitList2.txt", "pairs.TEXT", "chain.asc"}, {"main.cpp", "clip.dot", "shape.h", "clip.mov"}},
    };
    for (const Case& c : cases) {
        const QStringList filters = FileTypes::NameFilters(QLatin1String(c.kind));
        ASSERT_EQ(filters.size(), 2) << c.kind;
        // Our title, never a type name of the desktop's.
        EXPECT_FALSE(filters.first().contains(QLatin1Char('/'))) << filters.first().toStdString();
        for (const char* name : c.offered)
            EXPECT_TRUE(offers(filters.first(), QLatin1String(name))) << c.kind << ' ' << name;
        for (const char* name : c.refused)
            EXPECT_FALSE(offers(filters.first(), QLatin1String(name))) << c.kind << ' ' << name;
    }
}

TEST(FileTypes, OpenVideoFilterOffersEveryContainerInEitherCase)
{
    const QStringList filters = FileTypes::NameFilters(
        "video/quicktime;video/x-msvideo;video/avi;video/msvideo;video/x-dv;video/mp4;video/x-mpeg;video/x-ms-wmv");
    // The video types of the table share one filter of every container.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters.first().startsWith("Video files (")) << filters.first().toStdString();
    EXPECT_EQ(filters.last(), "All files (*)");
    const char* const containers[] = {"mp4", "mov", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "ts", "mts",
                                      "m2ts", "mxf", "wmv", "dv", "ogv", "flv", "gif", "3gp",
                                      // the extensions of the table's video types
                                      "moov", "qt", "mqv", "mpe", "m1v", "vfw", "dif", "asf", "wm"};
    for (const char* ext : containers) {
        const QString name = QStringLiteral("clip.") + QLatin1String(ext);
        EXPECT_TRUE(offers(filters.first(), name)) << ext;
        EXPECT_TRUE(offers(filters.first(), name.toUpper())) << ext;
    }
    for (const char* name : {"a.txt", "a.jpg", "a.dot", "a.cpp"})
        EXPECT_FALSE(offers(filters.first(), QLatin1String(name))) << name;
}

} // namespace
