// The dot window's pointer: read-outs and pointer figures, marks set by a click (with the
// bracket search), deleted by keys and the menu; the selection of dots on the pattern tab;
// and the two list files.
#include "dottraces/dotwindow.h"

#include "datafiles/datatext.h"
#include "dottraces/dot_lists.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"
#include "state/records.h"
#include "state/store_events.h"

#include <cmath>

namespace {

// Caution icon: a list file that cannot be read is reported.
constexpr int kCaution = 48;
const QString kTextType = QStringLiteral("text/plain");

} // namespace

// ---------------------------------------------------------------------------------------------
// Pointer

void DotWindow::DotCanvas_MouseMove(int32_t x, int32_t y)
{
    MouseX = x;
    MouseY = y;
    if (Canvas* c = dotCanvas())
        c->setCursor(Qt::ArrowCursor);
    OldTraceNr = CurrTraceNr;

    if (Init::DotPlotMode == 1) {
        const bool inZone = OrgX < x && x < kCanvasW - OrgX && 10 < y && y < kCanvasH - 10;
        if (!inZone)
            return;
        m_cursorShown = true;
        CalcDotScales();
        Init::CurrFrameNr = CalcFrameNr(MouseX);
        if (AutoTrace)
            CurrTraceNr = DotTraces::AutoTraceRow(geometry(), MouseY, Init::SyncData);
        if (CurrTraceNr > Range)
            CurrTraceNr = Range;
        // Row 0 is the marker signal's: without one the pointer reads trace 1.
        if (CurrTraceNr < 1 && !Init::SyncData)
            CurrTraceNr = 1;
        if (AutoTrace && CurrTraceNr != OldTraceNr) {
            OldTraceNr = CurrTraceNr;
            // The new row in red; the figure goes over the new plot.
            PlotDotTracings();
        } else if (Canvas* c = dotCanvas()) {
            c->RefreshOverlay();
        }
        TraceAmpl = geometry().amplitudeAt(CurrTraceNr, y, Init::DotAmplf);
        const double ppm = DotTraces::PixelsPerMillimetre(Init::Calibrated, Init::CalibPixels, Init::CalibMillimeters);
        setLabel(QStringLiteral("MFrameLabel"), Str(Init::CurrFrameNr));
        setLabel(QStringLiteral("MTimeLabel"), Str(FrameNumberTime(Init::CurrFrameNr, Init::newFPS)));
        setLabel(QStringLiteral("MTraceNrLabel"), CurrTraceNr == 0 ? QStringLiteral("S") : Str(CurrTraceNr));
        setLabel(QStringLiteral("MAmplLabel"), DotTraces::AmplitudeText(TraceAmpl, ppm));
        return;
    }

    if (Init::DotPlotMode == 2) {
        setLabel(QStringLiteral("MFrameLabel"), QStringLiteral(" "));
        setLabel(QStringLiteral("MTimeLabel"), QStringLiteral(" "));
        dx = x - OrgX + 20;
        dy = y - OrgY + 20;
        const DotTraces::Positions p{Init::BufDotX, Init::BufDotY};
        const int32_t hit = DotTraces::DotUnderPointer(x, y, OrgX, OrgY, Init::NumberOfDots, p, Init::StartTrackNr);
        if (hit != 0 && hit != CurrDotNr) {
            CurrDotNr = hit;
            const QPoint at = DotTraces::PatternLabelPos(hit, p, Init::StartTrackNr, OrgX, OrgY);
            CurrDotX = at.x();
            CurrDotY = at.y();
        }
        m_clicked = false;
        m_hoverDot = hit;
        if (hit != 0) {
            setLabel(QStringLiteral("MTraceNrLabel"), Str(CurrDotNr));
        } else if (Init::NumberOfDots >= 1) {
            setLabel(QStringLiteral("MTraceNrLabel"), QStringLiteral(" "));
            m_relabelled = true;
        }
        if (Canvas* c = dotCanvas())
            c->RefreshOverlay();
    }
}

// ---------------------------------------------------------------------------------------------
// Marks

bool DotWindow::DotCanvas_MouseDown(int32_t x, int32_t y)
{
    if (Init::DotPlotMode == 1 && x > OrgX) {
        InsertMark(x, y);
    } else if (Init::DotPlotMode == 2) {
        const int32_t n = CurrDotNr;
        SelectedDots.set(n, SelectedDots(n) == 1 ? 0 : 1);
        m_clicked = true;
        if (Canvas* c = dotCanvas())
            c->RefreshOverlay();
    }
    return false;
}

void DotWindow::InsertMark(int32_t x, int32_t)
{
    int32_t frame = CalcFrameNr(x);
    int32_t kind = MarkRow::ByClick;
    double amplitude = Int(TraceAmpl);
    if (FindMax) {
        FindMaxVal();
        if (MaxFrNr != -1) {
            frame = MaxFrNr;
            amplitude = -double(MaxAmpl);
            kind = MarkRow::Maximum;
        }
    }
    if (FindMin) {
        FindMinVal();
        if (MinFrNr != -1) {
            frame = MinFrNr;
            amplitude = -double(MinAmpl);
            kind = MarkRow::Minimum;
        }
    }
    // A full table refuses the mark; a mark on the LED row needs room in both tables.
    const bool ledRow = CurrTraceNr == 0;
    if (Init::NumberOfDotMarks >= Init::DotMarksBuf.upper(1) ||
        (ledRow && Init::NumberOfSyncMarks >= Init::SyncMarksBuf.upper(1))) {
        services().Beep();
        return;
    }
    const int32_t m = std::max(Init::NumberOfDotMarks, 0) + 1;
    Init::NumberOfDotMarks = m;
    Init::DotMarksBuf.set(m, MarkRow::State, double(MarkRow::InUse));
    Init::DotMarksBuf.set(m, MarkRow::Kind, double(kind));
    Init::DotMarksBuf.set(m, MarkRow::Trace, double(CurrTraceNr));
    Init::DotMarksBuf.set(m, MarkRow::Frame, double(frame));
    Init::DotMarksBuf.set(m, MarkRow::Amplitude, amplitude);
    if (ledRow) {
        const int32_t k = std::max(Init::NumberOfSyncMarks, 0) + 1;
        Init::NumberOfSyncMarks = k;
        Init::SyncMarksBuf.set(k, MarkRow::State, MarkRow::InUse);
        Init::SyncMarksBuf.set(k, MarkRow::Kind, kind);
        Init::SyncMarksBuf.set(k, MarkRow::Trace, 0);
        Init::SyncMarksBuf.set(k, MarkRow::Frame, frame);
        Init::SyncMarksBuf.set(k, MarkRow::Amplitude, Int(amplitude));
    }
    refreshCanvas();
}

void DotWindow::FindMaxVal()
{
    const DotTraces::Extreme e = DotTraces::FindMax(BufTrace, CurrTraceNr, Init::CurrFrameNr, FindWin, BegLocalFr, EndLocalFr);
    MaxAmpl = e.frame == -1 ? 9999 : e.value;
    MaxFrNr = e.frame;
}

void DotWindow::FindMinVal()
{
    const DotTraces::Extreme e = DotTraces::FindMin(BufTrace, CurrTraceNr, Init::CurrFrameNr, FindWin, BegLocalFr, EndLocalFr);
    MinAmpl = e.frame == -1 ? -9999 : e.value;
    MinFrNr = e.frame;
}

void DotWindow::deleteMarkRow(int32_t m)
{
    const bool live = Init::DotMarksBuf(m, MarkRow::State) != MarkRow::Deleted;
    if (live && Init::DotMarksBuf(m, MarkRow::Trace) == 0) {
        // The LED file lists the copies of the LED row's marks: the copy goes with its mark.
        const int32_t kind = Int(Init::DotMarksBuf(m, MarkRow::Kind));
        const int32_t frame = Int(Init::DotMarksBuf(m, MarkRow::Frame));
        const int32_t amplitude = Int(Init::DotMarksBuf(m, MarkRow::Amplitude));
        const int32_t copies = std::min(Init::NumberOfSyncMarks, Init::SyncMarksBuf.upper(1));
        for (int32_t k = 1; k <= copies; ++k) {
            if (Init::SyncMarksBuf(k, MarkRow::State) == MarkRow::InUse && Init::SyncMarksBuf(k, MarkRow::Kind) == kind &&
                Init::SyncMarksBuf(k, MarkRow::Frame) == frame && Init::SyncMarksBuf(k, MarkRow::Amplitude) == amplitude) {
                Init::SyncMarksBuf.set(k, MarkRow::State, MarkRow::Deleted);
                break;
            }
        }
    }
    Init::DotMarksBuf.set(m, MarkRow::State, double(MarkRow::Deleted));
}

void DotWindow::DeleteDotMark()
{
    const int32_t frame = CalcFrameNr(MouseX);
    const int32_t last = std::min(Init::NumberOfDotMarks, Init::DotMarksBuf.upper(1));
    bool deleted = false;
    for (int32_t m = 1; m <= last; ++m) {
        if (Init::DotMarksBuf(m, MarkRow::Trace) == CurrTraceNr &&
            std::fabs(Init::DotMarksBuf(m, MarkRow::Frame) - frame) < 5.0) {
            services().Beep();
            deleteMarkRow(m);
            deleted = true;
        }
    }
    if (deleted)
        refreshCanvas();
}

void DotWindow::KillDotMarks()
{
    const int32_t last = std::min(Init::NumberOfDotMarks, Init::DotMarksBuf.upper(1));
    for (int32_t m = 1; m <= last; ++m) {
        if (Init::DotMarksBuf(m, MarkRow::Trace) == CurrTraceNr) {
            services().Beep();
            deleteMarkRow(m);
        }
    }
    refreshCanvas();
}

void DotWindow::KillAllDotMarks()
{
    // A count beyond the table (a damaged file) must not beep a billion times or write
    // outside it.
    const int32_t last = std::min(Init::NumberOfDotMarks, Init::DotMarksBuf.upper(1));
    for (int32_t m = 1; m <= last; ++m) {
        services().Beep();
        deleteMarkRow(m);
    }
    Init::NumberOfDotMarks = 0;
    refreshCanvas();
    update();
}

// ---------------------------------------------------------------------------------------------
// Lists

int32_t DotWindow::trackedItems() const
{
    const int32_t n = Init::DotType == 2 ? Init::TotalNrCorrAreas : Init::NumberOfDots;
    return std::clamp(n, 0, DotTraces::kLastRow);
}

void DotWindow::ReadDotList()
{
    const QString path = services().GetOpenFile(kTextType);
    if (path.isEmpty()) {
        // Asking for a new list gives up the old one, also when the dialog is cancelled.
        Init::DotListAvailable = false;
        return;
    }
    QString message;
    const std::optional<DotLists::PairList> list = DotLists::ReadPairList(path, trackedItems(), &message);
    if (!list) {
        services().MsgBox(message, kCaution);
        return;
    }
    Init::NrDotpairs = static_cast<int32_t>(list->pairs.size());
    for (int32_t i = 1; i <= Init::NrDotpairs; ++i) {
        Init::DotList.set(i, 1, list->pairs[size_t(i - 1)][0]);
        Init::DotList.set(i, 2, list->pairs[size_t(i - 1)][1]);
    }
    DotListName = DataFiles::bareFileName(path);
    Init::DotListAvailable = true;
    emit StoreEvents::instance().dataChanged();
}

void DotWindow::ReadChainList()
{
    const QString path = services().GetOpenFile(kTextType);
    if (path.isEmpty()) {
        Init::ChainListAvailable = false;
        return;
    }
    QString message;
    const std::optional<DotLists::ChainList> list = DotLists::ReadChainList(path, trackedItems(), &message);
    if (!list) {
        services().MsgBox(message, kCaution);
        return;
    }
    Init::ChainBuf.set(0, list->links());
    for (size_t i = 0; i < list->members.size(); ++i)
        Init::ChainBuf.set(int32_t(i) + 1, list->members[i]);
    Init::ChainName = DataFiles::bareFileName(path);
    Init::ChainListAvailable = true;
    emit StoreEvents::instance().dataChanged();
}
