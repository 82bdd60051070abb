/*
 * Backs the declarations of filetypes.h with one registration table and two tables of dialog
 * offers. _Initialize copies each row of kRows into its global FileType. NameFilters never reads
 * those globals: it looks each requested name up in kTypeOffers, then in kKindOffers, drops
 * repeated offers, and builds Qt filter strings through addPatterns and filter. IsVideoFileName
 * checks a suffix against the same extension list the "Video files" offer shows, so the dialog and
 * the check agree on what counts as video.
 */
#include "state/filetypes.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace FileTypes {

namespace {

// One registration row: the global it fills and the four static literals copied into it, so the
// row owns no memory.
struct Row {
    FileType* global;
    const char* name;
    const char* extensions;
    const char* macType;
    const char* macCreator;
};

// The order is the order of registration.
const std::array<Row, 13> kRows{{
    {&pJpeg, "image/jpeg", ".jfif;.jpe;.jpeg;.jpg", "JPEG", "prvw"},
    {&pPng, "image/png", ".png", "PNGf", "ogle"},
    {&pText, "text/plain",
     ".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;.text;.txt", "TEXT",
     "????"},
    {&pQuicktime, "video/quicktime", ".moov;.mov;.qt;.mqv", "MooV", "TVOD"},
    {&pMpeg, "video/mpeg", ".mpe;.mpeg;.mpg;.m1s;.m1v;.m1a;.m75;.m15;.mp2;.mpm;.mpv;.mpa", "MPEG",
     "TVOD"},
    {&pApplicationMacbinary, "application/macbinary", ".bin", "BINA", "SITx"},
    {&pVideoAvi, "video/avi", ".avi;.vfw;.avi", "VfW ", "TVOD"},
    {&pVideoMsvideo, "video/msvideo", ".avi;.vfw;.avi", "VfW ", "TVOD"},
    {&pVideoXDv, "video/x-dv", ".dv;.dif", "dvc!", "TVOD"},
    {&pVideoXMsWmv, "video/x-ms-wmv", ".wmv;.wma;.wm;.asf;.ass;.wvx;.wmx;.wax;.asx", "ASF_", "TVOD"},
    {&pVideoXMsWm, "video/x-ms-wm", ".wmv;.wma;.wm;.asf;.ass;.wvx;.wmx;.wax;.asx", "ASF_", "TVOD"},
    {&pVideoXMpeg, "video/x-mpeg", ".mpeg;.mpg;.m1s;.m1v;.m1a;.m75;.m15;.mp2;.mpm;.mpv;.mpa", "MPEG",
     "TVOD"},
    {&pVideoMp4, "video/mp4", ".mp4", "mpg4", "TVOD"},
}};

// How the dialogs offer a file type or kind: a title of ours and its extensions.
struct Offer {
    // Extensions carry their dots and are joined by ';', the form addPatterns splits.
    const char* title;
    const char* extensions;
};

// Shared by every video type of kTypeOffers; NameFilters compares offers by their text, so naming
// several video types still yields one "Video files" filter.
const Offer kVideoFiles{"Video files",
                        // Every container the movie reader here opens, then the extensions the
                        // video types of the table list besides.
                        ".mp4;.m4v;.mov;.qt;.3gp;.3g2;.mj2;.f4v;.avi;.mkv;.webm;.mpg;.mpeg;.mpe;.m1v;.m2v;"
                        ".vob;.ts;.mts;.m2ts;.mxf;.wmv;.asf;.dv;.dif;.ogv;.flv;.gif;.y4m;.nut;"
                        ".moov;.mqv;.m1s;.m1a;.m75;.m15;.mp2;.mpm;.mpv;.mpa;.vfw;.wma;.wm;.ass;.wvx;.wmx;"
                        ".wax;.asx"};

// The offer of each type of the table, by name. Plain text leaves out the program sources
// the table lists: nothing of this program reads them.
const std::array<std::pair<const char*, Offer>, 13> kTypeOffers{{
    {"image/jpeg", {"JPEG pictures", ".jpg;.jpeg;.jpe;.jfif"}},
    {"image/png", {"PNG pictures", ".png"}},
    {"text/plain", {"Text files", ".txt;.text;.asc;.ascii"}},
    {"video/quicktime", kVideoFiles},
    {"video/mpeg", kVideoFiles},
    {"application/macbinary", {"Binary files", ".bin"}},
    {"video/avi", kVideoFiles},
    {"video/msvideo", kVideoFiles},
    {"video/x-dv", kVideoFiles},
    {"video/x-ms-wmv", kVideoFiles},
    {"video/x-ms-wm", kVideoFiles},
    {"video/x-mpeg", kVideoFiles},
    {"video/mp4", kVideoFiles},
}};

// Kind names match the QString constants of filetypes.h; .dot, .are and .bor appear under both a
// text kind and a binary kind, each with its own title.
const std::array<std::pair<const char*, Offer>, 13> kKindOffers{{
    {"DotFile", {"Dot files", ".dot"}},
    {"SetupFile", {"Set-up files", ".setup.json"}},
    {"AreaFile", {"Area files", ".are"}},
    {"BorderFile", {"Border files", ".bor"}},
    {"SyncFile", {"Sync files", ".led"}},
    {"BinaryDotFile", {"Binary dot files", ".dot"}},
    {"BinaryAreaFile", {"Binary area files", ".are"}},
    {"BinaryBorderFile", {"Binary border files", ".bor"}},
    {"ResultsTable", {"CSV tables", ".csv"}},
    {"EventsFile", {"Event times", ".txt;.csv;.tsv;.tab;.dat;.atf;.npy;.events"}},
    {"Report", {"Web pages", ".html"}},
    {"NwbFile", {"NWB files", ".nwb"}},
    {"NwbMetadata", {"NWB metadata files", ".json"}},
}};

// Type names are searched before kind names, and case is ignored: "IMAGE/PNG" finds the PNG offer.
// The pointer addresses a static table entry, valid for the whole process; nullptr means an
// unknown name.
const Offer* findOffer(const QString& name)
{
    for (const auto& [typeName, offer] : kTypeOffers)
        if (name.compare(QLatin1String(typeName), Qt::CaseInsensitive) == 0)
            return &offer;
    for (const auto& [kindName, offer] : kKindOffers)
        if (name.compare(QLatin1String(kindName), Qt::CaseInsensitive) == 0)
            return &offer;
    return nullptr;
}

// "*.a" and "*.A" patterns for the extensions, each once, in the order first seen: some
// desktop dialogs match patterns with regard to case.
void addPatterns(QStringList& patterns, const QString& extensions)
{
    // Empty pieces from a doubled or trailing ';' are skipped, and each extension is trimmed and
    // lowered before the '*' goes in front, so " .JPG" gives "*.jpg" and then "*.JPG".
    for (const QString& ext : extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString lower = QLatin1Char('*') + ext.trimmed().toLower();
        // The contains check keeps a pattern once even when an extension repeats across offers or
        // within one list.
        for (const QString& pattern : {lower, lower.toUpper()})
            if (!patterns.contains(pattern))
                patterns.append(pattern);
    }
}

// E.g. "PNG pictures" with "*.png" and "*.PNG" gives "PNG pictures (*.png *.PNG)", the text form
// Qt dialogs parse as a name filter.
QString filter(const QString& title, const QStringList& patterns)
{
    return title + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// Writes every row into its global in table order; calling it again rewrites the same values.
void _Initialize()
{
    for (const Row& r : kRows) {
        r.global->Name = QLatin1String(r.name);
        r.global->Extensions = QLatin1String(r.extensions);
        r.global->MacType = QLatin1String(r.macType);
        r.global->MacCreator = QLatin1String(r.macCreator);
    }
}

// Example: "video/mp4;video/avi;image/png" finds the video offer twice and the PNG offer once, so
// two offers remain and the result is "All supported files (...)", "Video files (...)", "PNG
// pictures (...)" and "All files (*)". An empty or all-unknown list gives only "All files (*)".
QStringList NameFilters(const QString& typeNames)
{
    std::vector<const Offer*> offers;
    for (const QString& name : typeNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const Offer* o = findOffer(name.trimmed());
        // Types that share an offer (the video types) give one filter.
        if (o && std::none_of(offers.begin(), offers.end(), [o](const Offer* seen) {
                return qstrcmp(seen->title, o->title) == 0 && qstrcmp(seen->extensions, o->extensions) == 0;
            }))
            offers.push_back(o);
    }

    QStringList filters;
    // The combined filter appears only for two or more distinct offers; with one, it would repeat
    // that offer's own filter.
    if (offers.size() > 1) {
        QStringList all;
        for (const Offer* o : offers)
            addPatterns(all, QLatin1String(o->extensions));
        filters.append(filter(QStringLiteral("All supported files"), all));
    }
    for (const Offer* o : offers) {
        QStringList patterns;
        addPatterns(patterns, QLatin1String(o->extensions));
        filters.append(filter(QLatin1String(o->title), patterns));
    }
    filters.append(QStringLiteral("All files (*)"));
    return filters;
}

// QFileInfo::suffix takes the text after the last dot, so "clip.Take1.MP4" gives ".mp4" and
// matches. A name with no suffix gives ".", which the size check turns away before the lookup.
bool IsVideoFileName(const QString& name)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(name).suffix().toLower();
    if (suffix.size() < 2)
        return false;
    return QString::fromLatin1(kVideoFiles.extensions).split(QLatin1Char(';')).contains(suffix);
}

} // namespace FileTypes
