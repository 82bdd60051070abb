#include "state/filetypes.h"

#include <algorithm>
#include <array>
#include <vector>

namespace FileTypes {

namespace {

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

// The tracked-data files are saved with the "text/plain" filter; their extensions
// are not in its list, and without them a saved file could not be chosen again.
const char* const kDataFileExtensions = ".dot;.are;.bor;.led";

const Row* findRow(const QString& name)
{
    for (const Row& r : kRows)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// "*.a" patterns for the extensions, each once, in the order first seen.
void addPatterns(QStringList& patterns, const QString& extensions)
{
    for (const QString& ext : extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = QLatin1Char('*') + ext.trimmed();
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
}

QStringList patternsOf(const Row& r)
{
    QStringList patterns;
    addPatterns(patterns, QLatin1String(r.extensions));
    if (r.global == &pText)
        addPatterns(patterns, QLatin1String(kDataFileExtensions));
    return patterns;
}

QString filter(const QString& title, const QStringList& patterns)
{
    return title + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

void _Initialize()
{
    for (const Row& r : kRows) {
        r.global->Name = QLatin1String(r.name);
        r.global->Extensions = QLatin1String(r.extensions);
        r.global->MacType = QLatin1String(r.macType);
        r.global->MacCreator = QLatin1String(r.macCreator);
    }
}

QStringList NameFilters(const QString& typeNames)
{
    std::vector<const Row*> rows;
    for (const QString& name : typeNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const Row* r = findRow(name.trimmed());
        if (r && std::find(rows.begin(), rows.end(), r) == rows.end())
            rows.push_back(r);
    }

    QStringList filters;
    if (rows.size() > 1) {
        QStringList all;
        for (const Row* r : rows)
            for (const QString& p : patternsOf(*r))
                if (!all.contains(p))
                    all.append(p);
        filters.append(filter(QStringLiteral("All supported files"), all));
    }
    for (const Row* r : rows)
        filters.append(filter(QLatin1String(r->name), patternsOf(*r)));
    filters.append(QStringLiteral("All files (*)"));
    return filters;
}

} // namespace FileTypes
