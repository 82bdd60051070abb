/*
 * Writes tab-separated text exports of the store's dot positions and border points, and a one-line
 * test file. Each save runs the same way: a check function compares the counts and indices in Init
 * with their tables' bounds, and saveText hands the body to AtomicSave::saveText only when that
 * check comes back empty. The writers read Init's globals directly (the border writer also reads
 * the step size from a TrackingState), so they rely on the check having passed. Numbers and names
 * are turned into text by intText, realText and lineSafe.
 */
#include "datafiles/textexport.h"

#include "datafiles/datatext.h"
#include "platform/atomicsave.h"
#include "state/init.h"


#include <cmath>
#include <functional>

namespace DataFiles {

namespace {

// Builds the refusal text from the value and its allowed range, e.g. ("number of dots", 120, 0,
// 99) gives "the number of dots, 120, lies outside 0 to 99".
QString outsideRange(const char* what, int32_t n, int32_t first, int32_t last)
{
    return QStringLiteral("the %1, %2, lies outside %3 to %4").arg(QLatin1String(what)).arg(n).arg(first).arg(last);
}

bool saveText(const QString& path, const QString& problem, const std::function<void(QTextStream&)>& body,
              QString* message)
{
    // A non-empty problem returns before AtomicSave is called, so nothing is written to path and
    // *message holds the problem inside the fixed sentence.
    if (!problem.isEmpty()) {
        *message = QStringLiteral("The text export could not be saved: %1. Nothing was written.").arg(problem);
        return false;
    }
    return AtomicSave::saveText(path, body, message);
}

// A double that is not finite has no text a reader would take back; exports write 0.
QString realText(double v)
{
    return doubleText(std::isfinite(v) ? v : 0.0);
}

} // namespace

QString textExportName(const QString& dataFileName, Kind kind)
{
    // Only the first occurrence is replaced, and indexOf matches case-sensitively: "rat.dot"
    // becomes "rat.txt", "rat.dot.dot" becomes "rat.txt.dot", and "RAT.DOT" stays as it is. Every
    // kind but Border looks for ".dot".
    QString name = bareFileName(dataFileName);
    const QString ext = kind == Kind::Border ? QStringLiteral(".bor") : QStringLiteral(".dot");
    const qsizetype at = name.indexOf(ext);
    if (at >= 0)
        name.replace(at, ext.size(), QStringLiteral(".txt"));
    return name;
}

QString checkDotTextExport()
{
    // A negative count of tracked frames is not refused; the row loop then writes no rows. The
    // reference frame is range-checked because it is used directly as the frame index into BufDotX
    // and BufDotY.
    if (Init::NumberOfDots < 0 || Init::NumberOfDots > Init::kLastDot)
        return outsideRange("number of dots", Init::NumberOfDots, 0, Init::kLastDot);
    if (Init::NrTrackedFrames > Init::LastFrame())
        return outsideRange("number of tracked frames", Init::NrTrackedFrames, 0, Init::LastFrame());
    if (Init::ReferenceTrackNr < 0 || Init::ReferenceTrackNr > Init::LastFrame())
        return outsideRange("reference frame", Init::ReferenceTrackNr, 0, Init::LastFrame());
    return {};
}

QString checkBorderTextExport()
{
    if (Init::NrBorderSteps < 0 || Init::NrBorderSteps > Init::kLastBorderStep)
        return outsideRange("number of border steps", Init::NrBorderSteps, 0, Init::kLastBorderStep);
    if (Init::NrTrackedFrames > Init::LastFrame())
        return outsideRange("number of tracked frames", Init::NrTrackedFrames, 0, Init::LastFrame());
    // Outside two-border mode the kind of border names the component exported.
    if (Init::ScanBorderType != 2 && (Init::ScanBorderType < 0 || Init::ScanBorderType > 3))
        return outsideRange("kind of border", Init::ScanBorderType, 0, 3);
    return {};
}

void writeDotTextExport(QTextStream& out)
{
    const QChar tab = QLatin1Char('\t');
    out << "DotFileFormat\t" << intText(Init::DotFileFormat) << '\n';
    out << "MovieFilename\t" << lineSafe(Init::MovieFileName) << '\n';
    out << "DotFilename\t" << lineSafe(Init::DotFileName) << '\n';
    out << "TotalNrFrames\t" << intText(Init::TotalNrFrames) << '\n';
    out << "FPS\t" << realText(Init::FPS) << '\n';
    out << "FrameSizeX\t" << intText(Init::FrameSizeX) << '\n';
    out << "FrameSizeY\t" << intText(Init::FrameSizeY) << '\n';
    out << "SearchSizeDot\t" << intText(Init::SearchSizeDot) << '\n';
    out << "NumberOfDots\t" << intText(Init::NumberOfDots) << '\n';
    out << "NrTrackedFrames\t" << intText(Init::NrTrackedFrames) << '\n';
    out << '\n';
    out << "StartTrackNr\t" << intText(Init::StartTrackNr) << '\n';
    out << '\n';
    out << "StopTrackNr\t" << intText(Init::StopTrackNr) << '\n';
    out << "CalibMillimeters\t" << realText(Init::CalibMillimeters) << '\n';
    out << "CalibPixels\t" << intText(Init::CalibPixels) << '\n';
    // The line holding a single blank closes the header.
    out << " \n";

    const int32_t dots = Init::NumberOfDots;
    // Column titles, e.g. for two dots: "\tDot:  1\t\tDot:  2\t" followed by four blanks and a
    // line end.
    for (int32_t i = 1; i <= dots; ++i)
        out << tab << "Dot:  " << intText(i) << tab;
    out << "    \n";

    // The reference frame's positions form the first data row; they are read at index r, which
    // checkDotTextExport kept within 0 to LastFrame.
    const int32_t r = Init::ReferenceTrackNr;
    out << "Ref Frame: " << intText(r) << tab;
    for (int32_t i = 1; i <= dots; ++i)
        out << intText(Init::BufDotX(i, r)) << tab << intText(Init::BufDotY(i, r)) << tab;
    // Rows are numbered from 1, whatever StartTrackNr the header gives; each row begins by ending
    // the previous one.
    for (int32_t f = 1; f <= Init::NrTrackedFrames; ++f) {
        out << "    \n" << intText(f) << tab;
        for (int32_t i = 1; i <= dots; ++i)
            out << intText(Init::BufDotX(i, f)) << tab << intText(Init::BufDotY(i, f)) << tab;
    }
}

void writeBorderTextExport(QTextStream& out, const TrackingState& state)
{
    const QChar tab = QLatin1Char('\t');
    out << "BorFileFormat\t" << intText(Init::BorFileFormat) << '\n';
    out << "MovieFilename\t" << lineSafe(Init::MovieFileName) << '\n';
    out << "BorderFilename\t" << lineSafe(Init::BorderFileName) << '\n';
    out << "TotalNrFrames\t" << intText(Init::TotalNrFrames) << '\n';
    out << "FPS\t" << realText(Init::FPS) << '\n';
    out << "FrameSizeX\t" << intText(Init::FrameSizeX) << '\n';
    out << "FrameSizeY\t" << intText(Init::FrameSizeY) << '\n';
    out << "LeftX\t" << intText(Init::LeftX) << '\n';
    out << "RightX\t" << intText(Init::RightX) << '\n';
    out << "TopY\t" << intText(Init::TopY) << '\n';
    out << "BotY\t" << intText(Init::BotY) << '\n';
    out << "NrTrackedFrames\t" << intText(Init::NrTrackedFrames) << '\n';
    out << "ReferenceTrackNr\t" << intText(Init::ReferenceTrackNr) << '\n';
    out << "StartTrackNr\t" << intText(Init::StartTrackNr) << '\n';
    out << "StopTrackNr\t" << intText(Init::StopTrackNr) << '\n';
    out << "CalibMillimeters\t" << realText(Init::CalibMillimeters) << '\n';
    out << "CalibPixels\t" << intText(Init::CalibPixels) << '\n';
    out << "OrgXCalib\t" << intText(Init::OrgXCalib) << '\n';
    out << "OrgYCalib\t" << intText(Init::OrgYCalib) << '\n';
    out << "ScanBorderType\t" << intText(Init::ScanBorderType) << '\n';
    out << "BorderType\t" << intText(Init::BorderType) << '\n';
    out << "NrBorderSteps\t" << intText(Init::NrBorderSteps) << '\n';
    out << "BorderStepSize\t" << realText(state.BorderStepSize) << '\n';
    out << " \n";

    const int32_t steps = Init::NrBorderSteps;
    // In two-border mode each step writes two values, components 1 and 2, and its title carries "
    // (U)\t (L)".
    const bool two = Init::ScanBorderType == 2;
    for (int32_t i = 1; i <= steps; ++i) {
        out << "Frame nr:\tDot:  " << intText(i);
        if (two)
            out << " (U)\t (L)";
    }
    // One border exports its y (component 1), a curved border the y of its second side
    // (component 3): the component is the kind of border.
    const int32_t s = Init::ScanBorderType;
    // In any other mode each step writes a single value, component s of BorderBuf.
    for (int32_t f = 1; f <= Init::NrTrackedFrames; ++f) {
        out << "    \n" << intText(f) << tab;
        for (int32_t i = 1; i <= steps; ++i) {
            if (two)
                out << intText(Init::BorderBuf(i, f, 1)) << tab << intText(Init::BorderBuf(i, f, 2)) << tab;
            else
                out << intText(Init::BorderBuf(i, f, s)) << tab;
        }
    }
}

void writeTestSave(QTextStream& out, bool lightToDark)
{
    // The single line is "LightToDark", a TAB, then boolText's text.
    out << "LightToDark\t" << boolText(lightToDark) << '\n';
}

bool saveDotTextExport(const QString& path, QString* message)
{
    // checkDotTextExport runs first; the lambda that writes the body is called only from inside
    // AtomicSave::saveText.
    return saveText(path, checkDotTextExport(), [](QTextStream& out) { writeDotTextExport(out); }, message);
}

bool saveBorderTextExport(const QString& path, const TrackingState& state, QString* message)
{
    return saveText(path, checkBorderTextExport(),
                    [&state](QTextStream& out) { writeBorderTextExport(out, state); }, message);
}

bool saveTestSave(const QString& path, bool lightToDark, QString* message)
{
    // An empty problem, so the test file is never refused before it is written.
    return saveText(path, QString(), [lightToDark](QTextStream& out) { writeTestSave(out, lightToDark); },
                    message);
}

} // namespace DataFiles
