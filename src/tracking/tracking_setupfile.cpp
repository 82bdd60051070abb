// File > Save Set-up... and File > Open Set-up...: the tracking window's items of every
// mode and the settings around them, kept in one set-up file.
#include "tracking/trackingwindow.h"

#include "analysis/bezier.h"
#include "analysis/marker.h"
#include "datafiles/unsaved.h"

#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "tracking/frame_view_controls.h"
#include "run/setup_store.h"
#include "tracking/tracking_run.h"
#include "tracking/unsaved_prompt.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Caution icon: the messages below report a refused save or an unreadable file.
constexpr int kCaution = 48;

// The columns of a curve node in the tracking state's table.
constexpr int32_t kNodeX = 1, kNodeY = 2, kFirstX = 3, kFirstY = 4, kSecondX = 5, kSecondY = 6;

QString proposedSetupName()
{
    const QString base = Init::MovieFileName.isEmpty() ? QStringLiteral("Untitled")
                                                       : QFileInfo(Init::MovieFileName).completeBaseName();
    return base + QLatin1String(SetupFile::kExtension);
}

} // namespace

SetupFile::Setup TrackingWindow::CurrentSetup() const
{
    SetupFile::Setup s;
    s.frameWidth = Init::FrameSizeX;
    s.frameHeight = Init::FrameSizeY;
    s.trackMode = std::clamp(Init::TrackMode, 1, 3);
    s.dotType = std::clamp(Init::DotType, 1, 2);
    s.zoom = Init::Zoom;
    s.originX = Init::FrameOrgX;
    s.originY = Init::FrameOrgY;
    s.orientation = Init::OrientationDir;
    s.flipType = Init::HorizFlipType;
    s.flipBand = Init::FlipFrameHeight;
    s.calibPixels = Init::CalibPixels;
    s.calibMillimeters = Init::CalibMillimeters;
    s.calibOriginX = Init::OrgXCalib;
    s.calibOriginY = Init::OrgYCalib;
    s.calibHorizontal = Init::CalibHorizontal;
    s.start = std::clamp(Init::StartTrackNr, 1, Init::LastFrame());
    s.stop = std::clamp(Init::StopTrackNr, s.start, Init::LastFrame());
    const auto frame = [&s](int32_t canvasX, int32_t canvasY) { return SetupFile::toFrame(s, canvasX, canvasY); };
    const auto dotPoint = [&s](double x, double y) {
        return SetupFile::Point{s.originX == 0 ? x : (x * s.zoom - s.originX) / s.zoom,
                                s.originY == 0 ? y : (y * s.zoom - s.originY) / s.zoom};
    };
    // The items held in canvas pixels, at the frame coordinates they were placed on.
    const auto held = [](const int32_t* x, const int32_t* y) { return ItemsView::FramePoint(x, y); };

    // The dots where they lie on the start frame, else on the frame shown, where they were
    // clicked. The buffers hold frame pixels: taken as they are, not through the canvas's
    // whole pixels, so a zoom changes nothing of them.
    const int32_t dots = std::clamp(Init::NumberOfDots, 0, Init::kLastDot);
    int32_t f = s.start;
    if (dots > 0 && !(Init::BufDotX.inRange(1, f) && Init::BufDotX(1, f) > 0))
        f = m_state.CurrFrameNr;
    // The dots and areas as the view now shows them, whatever view their data were made in.
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Dots);
    // Dots and areas share their buffers: while areas are drawn, the buffers are theirs.
    if (Init::DotType == 1 || Init::TotalNrCorrAreas == 0)
        for (int32_t n = 1; n <= dots && Init::BufDotX.inRange(n, f); ++n) {
            if (Init::BufDotX(n, f) <= 0)
                continue;
            s.dots.push_back(onCanvas.same() ? dotPoint(Init::BufDotX(n, f), Init::BufDotY(n, f))
                                             : onCanvas.dotInPicture(Init::BufDotX(n, f), Init::BufDotY(n, f)));
        }
    s.dotSearchSize = Init::SearchSizeDot;

    // The areas as dragged, each with the frame its reference picture came from.
    const int32_t areas = std::clamp(Init::TotalNrCorrAreas, 0, Init::kLastCorrArea);
    for (int32_t n = 1; n <= areas; ++n) {
        const std::shared_ptr<Area> r = Init::RefCorrArea(n);
        if (!r)
            continue;
        const int32_t at = m_state.AreaRefFrame[size_t(n)];
        if (onCanvas.same()) {
            s.areas.push_back({{frame(r->x1, r->y1), frame(r->x2, r->y2)}, at > 0 ? at : s.start});
            continue;
        }
        const auto [corner, opposite] = onCanvas.rectInPicture(r->x1, r->y1, r->x2, r->y2);
        s.areas.push_back({{corner, opposite}, at > 0 ? at : s.start});
    }
    s.areaSearchRange = Init::CorrShiftSize;

    const bool selection = Init::SelRightX > Init::SelLeftX && Init::SelBotY > Init::SelTopY;
    const int32_t nodes = std::clamp(m_state.NrCoord, 0, 20);
    if (selection || nodes >= 2) {
        SetupFile::Border b;
        b.borderType = std::clamp(Init::BorderType, 1, 2);
        b.scanType = std::clamp(Init::ScanBorderType, 1, 3);
        b.selection = {held(&Init::SelLeftX, &Init::SelTopY), held(&Init::SelRightX, &Init::SelBotY)};
        b.steps = std::clamp(Init::NrBorderSteps, 0, Init::kLastBorderStep);
        b.threshold = std::clamp(m_state.ThresholdScan, 0, 255);
        b.upOrDown = std::clamp(m_state.UpOrDown, 1, 2);
        b.scanPixels = std::max(Init::NrScanPixels, 0);
        b.lightToDark = m_state.LightToDark;
        for (int32_t n = 1; n <= nodes; ++n)
            b.nodes.push_back({held(m_state.Coord.at(n, kNodeX), m_state.Coord.at(n, kNodeY)),
                               held(m_state.Coord.at(n, kFirstX), m_state.Coord.at(n, kFirstY)),
                               held(m_state.Coord.at(n, kSecondX), m_state.Coord.at(n, kSecondY))});
        b.curveSteps = std::clamp(m_state.HandleNr, 0, Init::kLastBorderStep);
        b.handleLength = std::clamp(m_state.LengthHandleCurvedBorder, Bezier::kMinHalfLength, Bezier::kMaxHalfLength);
        s.border = b;
    }
    if (Init::LedArea && Init::LedArea->x2 != Init::LedArea->x1 && Init::LedArea->y2 != Init::LedArea->y1)
        s.marker = SetupFile::Marker{{held(&Init::LedArea->x1, &Init::LedArea->y1), held(&Init::LedArea->x2, &Init::LedArea->y2)},
                                     std::clamp(Init::LedThreshold, ::Marker::kThresholdLow, ::Marker::kThresholdHigh)};
    return s;
}

bool TrackingWindow::SaveSetup()
{
    if (!Init::MovieAvailable) {
        services().MsgBox(QStringLiteral("The set-up could not be saved: no video is open. Nothing was written."), kCaution);
        return false;
    }
    // Checked before asking where to save: what could not be read back is not written.
    const SetupFile::Setup setup = CurrentSetup();
    QString problem;
    if (!SetupFile::parse(SetupFile::toJson(setup), &problem)) {
        services().MsgBox(QStringLiteral("The set-up could not be saved: %1. Nothing was written.").arg(problem), kCaution);
        return false;
    }
    QString path = services().GetSaveFile(FileTypes::SetupFile, proposedSetupName());
    if (path.isEmpty())
        return false;
    if (!SetupFile::isSetupName(path))
        path = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName()
            + QLatin1String(SetupFile::kExtension);
    QString message;
    if (!SetupFile::save(path, setup, &message)) {
        services().MsgBox(message, kCaution);
        return false;
    }
    Unsaved::markSaved(Unsaved::Part::Setup);
    return true;
}

void TrackingWindow::OpenSetup()
{
    if (TrackingRun::busy()) {
        services().Beep();
        return;
    }
    const QString path = services().GetOpenFile(FileTypes::SetupFile);
    if (path.isEmpty())
        return;
    QString message;
    const std::optional<SetupFile::Setup> read = SetupFile::read(path, &message);
    if (!read) {
        services().MsgBox(message, kCaution);
        return;
    }
    // Placing the set-up replaces the items placed and empties the dot buffers, where the
    // dots or areas tracked are held.
    Unsaved::Parts replaced;
    replaced.setup = replaced.dots = true;
    if (!UnsavedPrompt::Ask(replaced, QStringLiteral("opening \"%1\"").arg(QFileInfo(path).fileName())))
        return;
    // What was there was saved or let go; the buffers now hold only the set-up's items.
    if (PlaceSetup(*read, QFileInfo(path).fileName()))
        Unsaved::markSaved(replaced);
}

bool TrackingWindow::PlaceSetup(const SetupFile::Setup& s, const QString& name)
{
    const QString opened = QStringLiteral("The set-up \"%1\" could not be opened: ").arg(name);
    if (!Init::MovieAvailable) {
        services().MsgBox(opened + QStringLiteral("no video is open."), kCaution);
        return false;
    }
    if (const QString why = SetupFile::sizeMismatch(s, Init::FrameSizeX, Init::FrameSizeY); !why.isEmpty()) {
        services().MsgBox(opened + why, kCaution);
        return false;
    }
    if (const QString why = TrackingRun::WhyNotPlaceable(s); !why.isEmpty()) {
        services().MsgBox(opened + why + QStringLiteral(". Nothing was changed."), kCaution);
        return false;
    }

    // The mode the set-up was saved in, in force before its items are placed: the tab, and
    // its pop-up's choice with what choosing it starts, which what the set-up places then
    // overrides (a border's direction). The controls show it all once it is placed.
    Init::TrackMode = s.trackMode;
    if (s.trackMode == 1) {
        Init::DotType = s.dotType;
    } else if (s.trackMode == 2) {
        Init::ScanBorderType = s.border ? s.border->scanType : std::clamp(Init::ScanBorderType, 1, 3);
        ChooseScanType();
    }

    // The set-up's items placed by the run's gestures on the frames they were placed on,
    // whether or not this window was ever shown; the window then shows what is in force.
    const TrackingRun::SetupPlaced placed = m_run.placeSetup(s, shownMovie());
    // The items were placed, and their first data made, in the set-up's view.
    ItemsView::DataMadeHere(ItemsView::Data::Dots);
    ItemsView::DataMadeHere(ItemsView::Data::Borders);
    m_state.CurrFrameNr = m_run.frameNr();
    // The dots tab's pop-up as saved, also when another tab is in front.
    Init::DotType = s.dotType;
    ZoomTrackingWindow();
    ShowSettingsInForce();
    // What the window shows and reads now is the start frame the set-up was placed on
    // (a window that never drew a frame has the movie stand there, to draw it from).
    if (Init::TrackingPicture.isNull() || !shownMovie()) {
        UpdateFrame();
    } else {
        showRunPicture();
        ShowFetchedFrame();
    }
    TrackingCanvasRefresh();
    if (!s.dots.empty() && placed.dots != int32_t(s.dots.size()))
        setCaption(QStringLiteral("MessageText"), QStringLiteral("%1 of the set-up's %2 dots were found on frame %3")
                                                      .arg(placed.dots)
                                                      .arg(s.dots.size())
                                                      .arg(s.start));
    UpdateGoButton();
    return true;
}
