// The play-back window's 97 controls, in creation order. Positions are window
// coordinates, also for controls on a placard.
#include "playback/playbackwindow.h"

#include "tracking/frame_view_controls.h"

#include <QLineEdit>
#include <QListWidget>

#include <utility>
#include <vector>

// Each row names only what differs from a control's defaults; GCC 12 would otherwise
// warn about every member a designated initialiser leaves out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using K = ControlKind;

QWidget* makeCanvas(QWidget* parent)
{
    return new Canvas(parent);
}

constexpr Color kRedLabel = RGB(237, 24, 30);
constexpr Color kPureRed = RGB(255, 0, 0);

std::vector<ControlSpec> playBackControls()
{
    std::vector<ControlSpec> c;
    c.reserve(97);

    // Pointer read-out
    FrameViewShared::AddPointerReadoutRows(c, 39);
    c.push_back({.kind = K::StaticText, .name = "DistLabel", .container = "Placard4", .left = 564, .top = 144, .width = 75, .height = 18, .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});

    // Zoom, flips and shift: a hidden group, its handlers bound all the same
    FrameViewShared::AddDisplayPanelRows(c, 39, false);

    // Mode title
    c.push_back({.kind = K::Placard, .name = "Placard3", .left = 10, .top = 75, .width = 180, .height = 40});
    c.push_back({.kind = K::StaticText, .name = "TrackModeText", .container = "Placard3", .left = 18, .top = 85, .width = 164, .height = 22, .text = "Play-Back Mode", .font = "Geneva", .textSize = 16, .hasTextColor = true, .textColor = kRedLabel, .align = Align::Centre});

    // Frame navigation
    c.push_back({.kind = K::Placard, .name = "Placard1", .left = 200, .top = 72, .width = 268, .height = 95});
    c.push_back({.kind = K::PushButton, .name = "PushButFrameBackward", .container = "Placard1", .left = 212, .top = 89, .width = 60, .height = 20, .text = "-1 <", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton2", .container = "Placard1", .left = 212, .top = 114, .width = 60, .height = 20, .text = "< step", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButFrameForward", .container = "Placard1", .left = 285, .top = 89, .width = 60, .height = 20, .text = "> +1", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton1", .container = "Placard1", .left = 285, .top = 114, .width = 60, .height = 20, .text = "> step", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText4", .container = "Placard1", .left = 355, .top = 94, .width = 56, .height = 16, .text = "Frame nr:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText5", .container = "Placard1", .left = 355, .top = 135, .width = 56, .height = 15, .text = "Time (sec):", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::EditField, .name = "StepLabel", .container = "Placard1", .left = 409, .top = 112, .width = 50, .height = 18, .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton8", .container = "Placard1", .left = 212, .top = 139, .width = 60, .height = 20, .text = "first", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton9", .container = "Placard1", .left = 285, .top = 139, .width = 60, .height = 20, .text = "last", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText17", .container = "Placard1", .left = 355, .top = 115, .width = 47, .height = 16, .text = "Step size:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "FrameNrLabel", .container = "Placard1", .left = 399, .top = 93, .width = 50, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "TimeLabel", .container = "Placard1", .left = 428, .top = 135, .width = 38, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText19", .container = "Placard1", .left = 204, .top = 72, .width = 42, .height = 16, .text = "Frame:", .font = "Geneva", .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kRedLabel});

    // Information bar
    c.push_back({.kind = K::Placard, .name = "TopPlacard", .left = 10, .top = 9, .width = 950, .height = 59});
    FrameViewShared::AddMovieInfoRows(c, 9);
    c.push_back({.kind = K::StaticText, .name = "MovieFileNameLabel", .container = "TopPlacard", .left = 24, .top = 9, .width = 300, .height = 20, .text = "MovieName:", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "TrackedSyncSignalAvailable", .container = "TopPlacard", .left = 24, .top = 49, .width = 300, .height = 20, .text = "no sync signal available", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "TrackedDotFileNameLabel", .container = "TopPlacard", .left = 24, .top = 22, .width = 300, .height = 20, .text = "DotFileName:", .font = "Geneva", .textSize = 10});
    c.push_back({.kind = K::StaticText, .name = "TrackedBorderFileNameLabel", .container = "TopPlacard", .left = 24, .top = 35, .width = 300, .height = 20, .text = "BorFileName:", .font = "Geneva", .textSize = 10});

    // Thumbnails of the tracking window's kind, never drawn into here
    auto corrCanvas = [](const char* name, int index, int left, int top) {
        return ControlSpec{.kind = K::Canvas, .name = name, .index = index, .left = left, .top = top, .width = 81, .height = 53, .factory = makeCanvas};
    };
    c.push_back(corrCanvas("CorrCanvasRef", 4, 379, 664));
    c.push_back({.kind = K::ListBox, .name = "ListBox1", .left = 819, .top = 664, .width = 450, .height = 88, .font = "System", .textSize = 12, .visible = false});
    c.push_back({.kind = K::Canvas, .name = "CorrCanvas2", .left = 387, .top = 667, .width = 81, .height = 53, .factory = makeCanvas});
    c.push_back({.kind = K::StaticText, .name = "StaticCorrFrRef", .left = 858, .top = 168, .width = 57, .height = 20, .text = "Label:", .font = "System", .textSize = 12, .visible = false});
    c.push_back(corrCanvas("CorrCanvasCurr", 5, 623, 670));
    c.push_back(corrCanvas("CorrCanvasPrev", 5, 716, 670));
    c.push_back(corrCanvas("CorrCanvasCurr", 1, 628, 675));
    c.push_back(corrCanvas("CorrCanvasCurr", 2, 633, 680));
    c.push_back(corrCanvas("CorrCanvasCurr", 3, 638, 685));
    c.push_back(corrCanvas("CorrCanvasCurr", 4, 643, 690));
    c.push_back(corrCanvas("CorrCanvasPrev", 1, 721, 675));
    c.push_back(corrCanvas("CorrCanvasPrev", 2, 726, 680));
    c.push_back(corrCanvas("CorrCanvasPrev", 3, 731, 685));
    c.push_back(corrCanvas("CorrCanvasPrev", 4, 736, 690));
    c.push_back(corrCanvas("CorrCanvasRef", 1, 395, 672));
    c.push_back(corrCanvas("CorrCanvasRef", 5, 401, 678));
    c.push_back(corrCanvas("CorrCanvasRef", 2, 408, 684));
    c.push_back(corrCanvas("CorrCanvasRef", 3, 414, 690));

    // Play-back settings
    c.push_back({.kind = K::Placard, .name = "Placard5", .left = 9, .top = 146, .width = 180, .height = 559});
    c.push_back({.kind = K::PushButton, .name = "PushPlay", .container = "Placard5", .left = 103, .top = 543, .width = 30, .height = 20, .text = ">", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText10", .container = "Placard5", .left = 37, .top = 159, .width = 117, .height = 16, .text = "Play-Back Settings", .font = "System", .textSize = 12, .hasTextColor = true, .textColor = kPureRed});
    c.push_back({.kind = K::PushButton, .name = "PushPlayFast", .container = "Placard5", .left = 123, .top = 580, .width = 33, .height = 20, .text = ">>", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushtoEnd", .container = "Placard5", .left = 141, .top = 543, .width = 30, .height = 20, .text = ">|", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushPlayBack", .container = "Placard5", .left = 65, .top = 543, .width = 30, .height = 20, .text = "<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushPlayBackFast", .container = "Placard5", .left = 37, .top = 580, .width = 33, .height = 20, .text = "<<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushtoBeg", .container = "Placard5", .left = 28, .top = 543, .width = 30, .height = 20, .text = "|<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditPlayStep", .container = "Placard5", .left = 80, .top = 580, .width = 40, .height = 18, .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButtonMakeMovie", .container = "Placard5", .left = 50, .top = 627, .width = 100, .height = 20, .text = "make movies", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticFrameCounter", .container = "Placard5", .left = 36, .top = 279, .width = 127, .height = 20, .text = "Frame = ", .font = "System", .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditTrackStopNr", .container = "Placard5", .left = 47, .top = 245, .width = 75, .height = 22, .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText6", .container = "Placard5", .left = 48, .top = 230, .width = 100, .height = 16, .text = "Stop Frame nr:", .font = "System", .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditTrackStartNr", .container = "Placard5", .left = 47, .top = 202, .width = 75, .height = 22, .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText20", .container = "Placard5", .left = 48, .top = 186, .width = 97, .height = 16, .text = "Start Frame nr:", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticTextInterrupt", .container = "Placard5", .left = 37, .top = 664, .width = 137, .height = 20, .text = "Interrupt: Command + \".\"", .font = "Geneva", .textSize = 10, .multiline = true});
    auto displaySwitch = [](const char* name, int top, const char* caption) {
        return ControlSpec{.kind = K::CheckBox, .name = name, .container = "Placard5", .left = 36, .top = top, .width = 130, .height = 23, .text = caption, .font = "System", .textSize = 12};
    };
    c.push_back(displaySwitch("CheckPlotCurrentFrame", 311, "Plot video?"));
    c.push_back(displaySwitch("CheckDisplaySelectedArea", 378, "Plot selected area?"));
    c.push_back(displaySwitch("CheckPlotDotNumbers", 333, "Plot dot numbers?"));
    c.push_back({.kind = K::Separator, .name = "Separator1", .container = "Placard5", .left = 37, .top = 527, .width = 126, .height = 1});
    c.push_back(displaySwitch("CheckPlotDots", 356, "Plot dots?"));
    c.push_back(displaySwitch("CheckDisplayArrows", 401, "Plot arrows?"));
    c.push_back(displaySwitch("CheckDisplayCalibScale", 443, "Plot calib scale?"));
    c.push_back(displaySwitch("CheckDisplayBorderDots", 422, "Plot border dots?"));

    // Further controls that take no part in the window's work
    c.push_back({.kind = K::Canvas, .name = "CorrCanvas1", .left = 564, .top = 740, .width = 179, .height = 58, .factory = makeCanvas});
    c.push_back({.kind = K::Canvas, .name = "NewBlockcanvas", .left = 952, .top = 748, .width = 94, .height = 50, .factory = makeCanvas});
    c.push_back({.kind = K::CheckBox, .name = "CheckSaveReport", .left = 643, .top = 806, .width = 160, .height = 20, .text = "save report?", .font = "System", .visible = false});
    c.push_back({.kind = K::NotePlayer, .name = "NotePlayer1"});
    c.push_back({.kind = K::Timer, .name = "Timer1"});

    // Message line and progress bar
    c.push_back({.kind = K::Placard, .name = "MessagePlacard", .left = 200, .top = 174, .width = 759, .height = 22, .visible = false});
    c.push_back({.kind = K::StaticText, .name = "MessageText", .container = "MessagePlacard", .left = 211, .top = 175, .width = 704, .height = 20, .font = "System", .bold = true, .italic = true, .hasTextColor = true, .textColor = kPureRed, .align = Align::Centre});

    c.push_back({.kind = K::Canvas, .name = "PlayBackCanvas", .left = 200, .top = 209, .width = 577, .height = 700, .factory = makeCanvas});
    c.push_back({.kind = K::ProgressBar, .name = "ProgressBar1", .left = 207, .top = 175, .width = 256, .height = 25, .visible = false});
    return c;
}

// Help tags (tool tips), by control name.
const std::pair<const char*, const char*> kHelpTags[] = {
    {"PushButtonDec", "make video frame smaller"},
    {"PushButtonControl", "restore video frame size to its original value"},
    {"PushButtonInc", "make video frame bigger"},
    {"CheckShiftMode", "with the hand cursor, shift video frame in any direction; don't forget to switch this off !!"},
    {"CheckFlipHoriz", "flip video frame in the horizontal direction"},
    {"CheckFlipVert", "flip video frame in the vertical direction"},
    {"EditTrackStartNr", "first frame nr to be tracked"},
    {"EditTrackStopNr", "last frame nr to be tracked"},
    {"PushtoBeg", "replay mode: go to first frame"},
    {"PushPlayBack", "replay mode: back one frame"},
    {"PushPlay", "replay mode: one frame forward"},
    {"PushtoEnd", "replay mode: go to last frame"},
    {"PushPlayBackFast", "replay mode: go fast backwards"},
    {"EditPlayStep", "number of skipped frames in << or >> mode"},
    {"PushPlayFast", "replay mode: go fast forwards"},
};

} // namespace

void PlayBackWindow::CreateControls()
{
    // The thumbnails and the block canvas are never drawn into here.
    FrameViewShared::BuildControls(*this, playBackControls());

    for (const auto& [name, tip] : kHelpTags)
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->setToolTip(QString::fromLatin1(tip));

    // Edit fields stay out of the keyboard tab order.
    for (const char* name : {"StepLabel", "EditTrackStartNr", "EditTrackStopNr", "EditPlayStep"})
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name)))
            e->setFocusPolicy(Qt::ClickFocus);

    if (auto* list = get<QListWidget>(QStringLiteral("ListBox1")))
        list->setProperty("ColumnCount", 4);
}
