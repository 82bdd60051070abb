// The tracking window's 124 controls, in creation order. Positions are window
// coordinates, also for controls on a placard or a tab-panel page.
#include "tracking/trackingwindow.h"

#include "tracking/frame_view_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>
#include <vector>

// Each row names only what differs from a control's defaults; GCC 12 would otherwise
// warn about every member a designated initialiser leaves out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using K = ControlKind;

// Wraps the Canvas constructor in a plain function so a row can store it in its factory field. The
// parent it is given goes straight to Canvas, and each Canvas row in this file names this
// function.
QWidget* makeCanvas(QWidget* parent)
{
    return new Canvas(parent);
}

// The platform shows this hint where the old desktop showed Command-period.
const QString kInterruptText = QStringLiteral("Interrupt: Command + \".\"");

// The shared red of the titles "Frame:", "Histogram:" and the mode title. Other red texts in this
// file spell out RGB(255, 0, 0) or RGB(239, 31, 29) instead, so changing this constant leaves them
// as they are.
constexpr Color kRedLabel = RGB(237, 24, 30);

// The mode tabs and the controls of each page.
void addModeTabs(std::vector<ControlSpec>& c)
{
    // Mode tabs: page 1 "Dots/Area", 2 "Borders", 3 "Sync"
    c.push_back({.kind = K::TabPanel, .name = "TabPanel1", .left = 10, .top = 165, .width = 180, .height = 318, .text = "Dots/Area\rBorders\rSync", .font = "System", .textSize = 12});
    // A row's page number counts the tab text's "\r" separated entries from 1, so page 1 rows
    // belong to "Dots/Area". Every row of every page keeps within the panel's vertical span of 165
    // to 483.
    c.push_back({.kind = K::StaticText, .name = "StaticText15", .container = "TabPanel1", .page = 1, .left = 38, .top = 288, .width = 59, .height = 18, .text = "Nr of Dots:", .font = "Geneva", .textSize = 10, .bold = true});
    // Starts at 98, one pixel right of StaticText15 (38 + 59 = 97), so its right-aligned text ends
    // at 133, beside the caption.
    c.push_back({.kind = K::StaticText, .name = "NrOfDotsLabel", .container = "TabPanel1", .page = 1, .left = 98, .top = 288, .width = 35, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    // The lowest control of page 1 ends at 408 + 20 = 428, inside the panel's bottom edge at 483.
    c.push_back({.kind = K::PushButton, .name = "PushDeletAllDots", .container = "TabPanel1", .page = 1, .left = 33, .top = 408, .width = 132, .height = 20, .text = "Delete all dots", .font = "System", .textSize = 12});
    // Rows of one page are not pushed together, so only the page number groups them. This one is
    // page 2's lowest and ends at 452 + 20 = 472.
    c.push_back({.kind = K::PushButton, .name = "PushButtonTestBorder", .container = "TabPanel1", .page = 2, .left = 31, .top = 452, .width = 140, .height = 20, .text = "Test Border Scan", .font = "System", .textSize = 12});
    // Its "\r" separated text gives three items; the leading spaces of the first two belong to the
    // item text.
    c.push_back({.kind = K::PopupMenu, .name = "PopupBorderType", .container = "TabPanel1", .page = 2, .left = 32, .top = 206, .width = 132, .height = 20, .text = "   1 border\r   2 borders\rcurved borders", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushNrBorderSteps", .container = "TabPanel1", .page = 2, .left = 31, .top = 303, .width = 140, .height = 20, .text = "Nr Border Steps", .font = "System", .textSize = 12});
    // A push button, not a caption, although its text ends in a colon. It lies between the mode
    // popup at 195 and the dot count row at 288.
    c.push_back({.kind = K::PushButton, .name = "PushSearchSize", .container = "TabPanel1", .page = 1, .left = 38, .top = 250, .width = 126, .height = 20, .text = "Search size:", .font = "System", .textSize = 12});
    // Two entries, "Dots" and "Areas", again split by "\r"; at 195 it is the topmost control of
    // page 1.
    c.push_back({.kind = K::PopupMenu, .name = "PopupMenu1", .container = "TabPanel1", .page = 1, .left = 32, .top = 195, .width = 138, .height = 15, .text = "   Dots\r  Areas", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushLightToDark", .container = "TabPanel1", .page = 2, .left = 31, .top = 274, .width = 140, .height = 20, .text = "scan light -> dark", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushNrScanDots", .container = "TabPanel1", .page = 2, .left = 31, .top = 333, .width = 140, .height = 20, .text = "Nr scan pixels", .font = "System", .textSize = 12});
    // With PushLightToDark (274), PushNrBorderSteps (303) and PushNrScanDots (333) it forms page
    // 2's column of 140-wide buttons at left 31, spaced 29 or 30 pixels apart.
    c.push_back({.kind = K::PushButton, .name = "PushUporDown", .container = "TabPanel1", .page = 2, .left = 31, .top = 245, .width = 140, .height = 20, .text = "scan down -> up", .font = "System", .textSize = 12});
    // A single item, so the page 3 popup offers only "LED".
    c.push_back({.kind = K::PopupMenu, .name = "PopupSyncType", .container = "TabPanel1", .page = 3, .left = 32, .top = 211, .width = 132, .height = 20, .text = "       LED", .font = "System", .textSize = 12});
    // Without a textSize the row keeps the default size; multiline lets the instruction wrap
    // inside its 116 by 94 box.
    c.push_back({.kind = K::StaticText, .name = "StaticText20", .container = "TabPanel1", .page = 3, .left = 48, .top = 264, .width = 116, .height = 94, .text = "Click and drag around the led to be monitored", .font = "System", .bold = true, .italic = true, .hasTextColor = true, .textColor = RGB(255, 0, 0), .multiline = true});
    // Holds "Untitled" at creation, centred and wrapped in a 147 by 57 box.
    c.push_back({.kind = K::StaticText, .name = "LocalDeleteMessage", .container = "TabPanel1", .page = 1, .left = 25, .top = 326, .width = 147, .height = 57, .text = "Untitled", .font = "System", .bold = true, .hasTextColor = true, .textColor = RGB(255, 0, 0), .align = Align::Centre, .multiline = true});
    // Lies right of its caption: StaticTextHandleLength covers 19 to 130 and this field 131 to
    // 171, both at top 396.
    c.push_back({.kind = K::EditField, .name = "EditHandleLength", .container = "TabPanel1", .page = 2, .left = 131, .top = 396, .width = 40, .height = 22, .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticTextHandleLength", .container = "TabPanel1", .page = 2, .left = 19, .top = 396, .width = 111, .height = 20, .text = "Handle Length:", .font = "System"});
    c.push_back({.kind = K::CheckBox, .name = "CheckInsertNewNode", .container = "TabPanel1", .page = 2, .left = 31, .top = 370, .width = 140, .height = 20, .text = " insert new node?", .font = "System", .textSize = 12});
    // Created disabled.
    c.push_back({.kind = K::StaticText, .name = "StaticDeleteNode", .container = "TabPanel1", .page = 2, .left = 19, .top = 424, .width = 152, .height = 31, .text = "press 'd' to detele a selected node", .font = "System", .align = Align::Centre, .enabled = false, .multiline = true});
    // Sits just under its caption StaticText22, which covers 349 to 365; the field starts at 367.
    c.push_back({.kind = K::EditField, .name = "EditLEDtreshold", .container = "TabPanel1", .page = 3, .left = 57, .top = 367, .width = 75, .height = 22, .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText22", .container = "TabPanel1", .page = 3, .left = 33, .top = 349, .width = 128, .height = 16, .text = "LED threshold (0-100):", .font = "System", .textSize = 12});
}

// The track panel (Go!, the range) and the frame panel (steps, frame number, time).
void addTrackAndFramePanels(std::vector<ControlSpec>& c)
{
    // Track panel
    c.push_back({.kind = K::Placard, .name = "Placard2", .left = 10, .top = 498, .width = 180, .height = 158});
    // Created disabled; no row or step in this file enables it.
    c.push_back({.kind = K::PushButton, .name = "PushGo", .container = "Placard2", .left = 37, .top = 607, .width = 121, .height = 20, .text = "Go!", .font = "System", .textSize = 12, .enabled = false});
    // The rows are pushed out of visual order. Top to bottom the panel reads start caption (520),
    // start field (536), stop caption (564), stop field (579) and Go! (607).
    c.push_back({.kind = K::StaticText, .name = "StaticText6", .container = "Placard2", .left = 59, .top = 564, .width = 100, .height = 16, .text = "Stop Frame nr:", .font = "System", .textSize = 12});
    c.push_back({.kind = K::StaticText, .name = "StaticText9", .container = "Placard2", .left = 59, .top = 520, .width = 97, .height = 16, .text = "Start Frame nr:", .font = "System", .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditTrackStartNr", .container = "Placard2", .left = 58, .top = 536, .width = 75, .height = 22, .font = "System", .textSize = 12});
    // The placard's title at 502, centred in 72 pixels. Its red is its own RGB(239, 31, 29), not
    // kRedLabel.
    c.push_back({.kind = K::StaticText, .name = "StaticText8", .container = "Placard2", .left = 60, .top = 502, .width = 72, .height = 16, .text = "Track Panel", .font = "System", .textSize = 12, .hasTextColor = true, .textColor = RGB(239, 31, 29), .align = Align::Centre});
    c.push_back({.kind = K::EditField, .name = "EditTrackStopNr", .container = "Placard2", .left = 58, .top = 579, .width = 75, .height = 22, .font = "System", .textSize = 12});
    // Ends at 636 + 20 = 656, exactly the placard's bottom edge (498 + 158).
    c.push_back({.kind = K::StaticText, .name = "StaticTextInterrupt", .container = "Placard2", .left = 35, .top = 636, .width = 137, .height = 20, .text = kInterruptText, .font = "Geneva", .textSize = 10, .multiline = true});

    // Frame panel
    c.push_back({.kind = K::Placard, .name = "Placard1", .left = 200, .top = 33, .width = 268, .height = 95});
    // The six buttons form a grid of columns at 212 and 285 and rows at 47, 72 and 97. Single
    // frames are on the first row, steps on the second, and first and last frame on the third.
    c.push_back({.kind = K::PushButton, .name = "PushButFrameBackward", .container = "Placard1", .left = 212, .top = 47, .width = 60, .height = 20, .text = "-1 <", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton2", .container = "Placard1", .left = 212, .top = 72, .width = 60, .height = 20, .text = "< step", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButFrameForward", .container = "Placard1", .left = 285, .top = 47, .width = 60, .height = 20, .text = "> +1", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton1", .container = "Placard1", .left = 285, .top = 72, .width = 60, .height = 20, .text = "> step", .font = "Geneva", .textSize = 10, .bold = true});
    // The captions at left 355 are for frame number (55), step size (76) and time (96), each with
    // its value to its right.
    c.push_back({.kind = K::StaticText, .name = "StaticText4", .container = "Placard1", .left = 355, .top = 55, .width = 56, .height = 16, .text = "Frame nr:", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText5", .container = "Placard1", .left = 355, .top = 96, .width = 56, .height = 15, .text = "Time (sec):", .font = "Geneva", .textSize = 10, .bold = true});
    // An edit field despite its name, spanning 409 to 459, so the step size is typed in. The frame
    // number and time beside it are static text.
    c.push_back({.kind = K::EditField, .name = "StepLabel", .container = "Placard1", .left = 409, .top = 73, .width = 50, .height = 18, .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton8", .container = "Placard1", .left = 212, .top = 97, .width = 60, .height = 20, .text = "first", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::PushButton, .name = "PushButton9", .container = "Placard1", .left = 285, .top = 97, .width = 60, .height = 20, .text = "last", .font = "Geneva", .textSize = 10, .bold = true});
    c.push_back({.kind = K::StaticText, .name = "StaticText17", .container = "Placard1", .left = 355, .top = 76, .width = 47, .height = 16, .text = "Step size:", .font = "Geneva", .textSize = 10, .bold = true});
    // Covers 399 to 449 and is right-aligned, so its number ends close to the step field below,
    // which ends at 459.
    c.push_back({.kind = K::StaticText, .name = "FrameNrLabel", .container = "Placard1", .left = 399, .top = 54, .width = 50, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});
    c.push_back({.kind = K::StaticText, .name = "TimeLabel", .container = "Placard1", .left = 422, .top = 96, .width = 38, .height = 18, .text = "Label:", .font = "Geneva", .textSize = 10, .bold = true});
    // Placed at 204, 33, the top-left corner of the placard at 200, 33, as its title.
    c.push_back({.kind = K::StaticText, .name = "StaticText19", .container = "Placard1", .left = 204, .top = 33, .width = 42, .height = 16, .text = "Frame:", .font = "Geneva", .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kRedLabel});
}

// The areas' thumbnails and their labels.
void addCorrThumbnails(std::vector<ControlSpec>& c)
{
    // Correlation thumbnails, created interleaved with a few single controls
    auto corrCanvas = [](const char* name, int index, int left, int top) {
        // Every thumbnail is 81 by 53 and made by makeCanvas. Rows that share a name differ only
        // by index.
        return ControlSpec{.kind = K::Canvas, .name = name, .index = index, .left = left, .top = top, .width = 81, .height = 53, .factory = makeCanvas};
    };
    auto corrLabel = [](const char* name, int index, int left, int top) {
        // Labels are created hidden, with "Label:" as their text.
        return ControlSpec{.kind = K::StaticText, .name = name, .index = index, .left = left, .top = top, .width = 57, .height = 20, .text = "Label:", .font = "System", .textSize = 12, .visible = false};
    };
    // Thumbnails of one name cascade by a few pixels per index and so overlap. CorrCanvasCurr runs
    // from index 5 at (623, 631) through indices 1 to 4, each 5 pixels further right and down, to
    // (643, 651).
    c.push_back(corrCanvas("CorrCanvasRef", 4, 379, 625));
    // A hidden list box, 450 wide from 819, at top 625.
    c.push_back({.kind = K::ListBox, .name = "ListBox1", .left = 819, .top = 625, .width = 450, .height = 88, .font = "System", .textSize = 12, .visible = false});
    // Carries no index, yet sits inside the CorrCanvasRef cascade, between index 4 at (379, 625)
    // and index 1 at (395, 633).
    c.push_back({.kind = K::Canvas, .name = "CorrCanvas2", .left = 387, .top = 628, .width = 81, .height = 53, .factory = makeCanvas});
    // The frame labels use index 0; StaticCorrA uses 5 first and then 1 to 4.
    c.push_back(corrLabel("StaticCorrFrRef", 0, 858, 129));
    c.push_back(corrLabel("StaticCorrFrCurr", 0, 987, 129));
    c.push_back(corrCanvas("CorrCanvasCurr", 5, 623, 631));
    // CorrCanvasPrev repeats the 5-pixel steps, from index 5 at (716, 631) to index 4 at (736,
    // 651).
    c.push_back(corrCanvas("CorrCanvasPrev", 5, 716, 631));
    c.push_back(corrLabel("StaticCorrFrPrev", 0, 987, 83));
    c.push_back(corrLabel("StaticCorrA", 5, 859, 154));
    // Indices 1 to 4 are pushed after index 5 of the same name. Creation order, not index, decides
    // which overlapping thumbnail lies on top.
    c.push_back(corrCanvas("CorrCanvasCurr", 1, 628, 636));
    c.push_back(corrCanvas("CorrCanvasCurr", 2, 633, 641));
    c.push_back(corrCanvas("CorrCanvasCurr", 3, 638, 646));
    c.push_back(corrCanvas("CorrCanvasCurr", 4, 643, 651));
    c.push_back(corrCanvas("CorrCanvasPrev", 1, 721, 636));
    c.push_back(corrCanvas("CorrCanvasPrev", 2, 726, 641));
    c.push_back(corrCanvas("CorrCanvasPrev", 3, 731, 646));
    c.push_back(corrCanvas("CorrCanvasPrev", 4, 736, 651));
    // CorrCanvasRef is pushed in index order 4, 1, 5, 2, 3, with steps of 6 to 8 pixels between
    // positions.
    c.push_back(corrCanvas("CorrCanvasRef", 1, 395, 633));
    c.push_back(corrCanvas("CorrCanvasRef", 5, 401, 639));
    c.push_back(corrCanvas("CorrCanvasRef", 2, 408, 645));
    c.push_back(corrCanvas("CorrCanvasRef", 3, 414, 651));
    c.push_back(corrLabel("StaticCorrA", 1, 873, 159));
    c.push_back(corrLabel("StaticCorrA", 2, 869, 164));
    c.push_back(corrLabel("StaticCorrA", 3, 874, 169));
    c.push_back(corrLabel("StaticCorrA", 4, 879, 174));
}

// The replay panel.
void addReplayPanel(std::vector<ControlSpec>& c)
{
    // Replay panel, disabled until there is something to replay
    c.push_back({.kind = K::Placard, .name = "PlacardRePlay", .left = 10, .top = 668, .width = 180, .height = 138, .enabled = false});
    // The top row holds |<, <, > and >| at lefts 29, 66, 104 and 142, each 30 wide. The second row
    // puts EditPlayStep (81 to 121) between << (38 to 71) and >> (124 to 157), the two buttons its
    // help tag ties it to.
    c.push_back({.kind = K::PushButton, .name = "PushPlay", .container = "PlacardRePlay", .left = 104, .top = 692, .width = 30, .height = 20, .text = ">", .font = "System", .textSize = 12});
    // Title at 671, just under the placard's top at 668.
    c.push_back({.kind = K::StaticText, .name = "StaticText10", .container = "PlacardRePlay", .left = 78, .top = 671, .width = 57, .height = 16, .text = "Re-play", .font = "System", .textSize = 12, .hasTextColor = true, .textColor = RGB(255, 0, 0)});
    c.push_back({.kind = K::PushButton, .name = "PushPlayFast", .container = "PlacardRePlay", .left = 124, .top = 729, .width = 33, .height = 20, .text = ">>", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushtoEnd", .container = "PlacardRePlay", .left = 142, .top = 692, .width = 30, .height = 20, .text = ">|", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushPlayBack", .container = "PlacardRePlay", .left = 66, .top = 692, .width = 30, .height = 20, .text = "<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushPlayBackFast", .container = "PlacardRePlay", .left = 38, .top = 729, .width = 33, .height = 20, .text = "<<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::PushButton, .name = "PushtoBeg", .container = "PlacardRePlay", .left = 29, .top = 692, .width = 30, .height = 20, .text = "|<", .font = "System", .textSize = 12});
    c.push_back({.kind = K::EditField, .name = "EditPlayStep", .container = "PlacardRePlay", .left = 81, .top = 729, .width = 40, .height = 18, .font = "Geneva", .textSize = 10, .bold = true});
    // Holds a single space at creation.
    c.push_back({.kind = K::StaticText, .name = "StaticFrameCounter", .container = "PlacardRePlay", .left = 37, .top = 761, .width = 127, .height = 20, .text = " ", .font = "System"});
    // Shows the same text as the track panel's hint; both read kInterruptText, so one change
    // updates both.
    c.push_back({.kind = K::StaticText, .name = "StaticTextInterrupt1", .container = "PlacardRePlay", .left = 34, .top = 786, .width = 137, .height = 20, .text = kInterruptText, .font = "Geneva", .textSize = 10, .multiline = true});
}

// Collects the rows in the creation order the heading speaks of. Where siblings overlap, a later
// row lies over an earlier one, so moving a push can hide or uncover controls.
std::vector<ControlSpec> trackingControls()
{
    // Filled by the FrameViewShared rows and the helpers below, in the order they are called.
    std::vector<ControlSpec> c;
    // Only sets capacity: more rows than 124 would still be added, at the cost of a reallocation.
    c.reserve(124);

    // Pixel read-out panel
    FrameViewShared::AddPointerReadoutRows(c, 0);
    // Joins the pixel read-out panel through the container name Placard4, which no row pushed in
    // this file creates.
    c.push_back({.kind = K::CheckBox, .name = "CheckMarker", .container = "Placard4", .left = 490, .top = 104, .width = 67, .height = 20, .text = "marker?", .font = "System", .textSize = 12});
    // Has no text at creation; right-aligned in 564 to 639, beside the checkbox.
    c.push_back({.kind = K::StaticText, .name = "DistLabel", .container = "Placard4", .left = 564, .top = 105, .width = 75, .height = 18, .font = "Geneva", .textSize = 10, .bold = true, .align = Align::Right});

    // Display panel
    FrameViewShared::AddDisplayPanelRows(c, 0, true);

    // Histogram panel, hidden until the border mode shows it
    c.push_back({.kind = K::Placard, .name = "HistoPlacard", .left = 651, .top = 33, .width = 308, .height = 95, .visible = false});
    // The panel spans 651 to 959 and 33 to 128, the same vertical band as the frame panel. Its +
    // and - buttons at 667 stand left of the canvas at 721.
    c.push_back({.kind = K::PushButton, .name = "PushIncHisto", .container = "HistoPlacard", .left = 667, .top = 57, .width = 40, .height = 20, .text = "+", .font = "System", .textSize = 12, .bold = true});
    // The only Canvas row in this file that names a container.
    c.push_back({.kind = K::Canvas, .name = "HistoCanvas", .container = "HistoPlacard", .left = 721, .top = 41, .width = 230, .height = 79, .factory = makeCanvas});
    // At 86 to 106 it sits under the + button, which covers 57 to 77.
    c.push_back({.kind = K::PushButton, .name = "PushDecHisto", .container = "HistoPlacard", .left = 667, .top = 86, .width = 40, .height = 20, .text = "-", .font = "System", .textSize = 12, .bold = true});
    // Title at 655, 33, on the placard's top edge, in kRedLabel like the frame panel's title.
    c.push_back({.kind = K::StaticText, .name = "StaticText21", .container = "HistoPlacard", .left = 655, .top = 33, .width = 58, .height = 16, .text = "Histogram:", .font = "Geneva", .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kRedLabel});

    // Mode title
    c.push_back({.kind = K::Placard, .name = "Placard3", .left = 10, .top = 36, .width = 180, .height = 40});
    // 164 wide inside the 180-wide placard, 8 pixels in from each side (18 - 10 = 8, 190 - 182 =
    // 8).
    c.push_back({.kind = K::StaticText, .name = "TrackModeText", .container = "Placard3", .left = 18, .top = 46, .width = 164, .height = 22, .text = "TrackMode", .font = "Geneva", .textSize = 16, .hasTextColor = true, .textColor = kRedLabel, .align = Align::Centre});

    // The tab panel and its pages are pushed before the track and frame panels.
    addModeTabs(c);

    addTrackAndFramePanels(c);

    // Information bar; TrackedFileNameLabel lies over it without being embedded
    c.push_back({.kind = K::Placard, .name = "TopPlacard", .left = 10, .top = 0, .width = 950, .height = 29});
    // The movie information rows go onto the bar before the two name labels.
    FrameViewShared::AddMovieInfoRows(c, 0);
    // Spans 24 to 324 and 0 to 20, inside the 29-pixel bar.
    c.push_back({.kind = K::StaticText, .name = "MovieFileNameLabel", .container = "TopPlacard", .left = 24, .top = 0, .width = 300, .height = 20, .text = "MovieName:", .font = "Geneva", .textSize = 10, .bold = true});
    // Spans 12 to 32, past the bar's bottom at 29, and overlaps MovieFileNameLabel's 0 to 20 band
    // by 8 pixels.
    c.push_back({.kind = K::StaticText, .name = "TrackedFileNameLabel", .left = 14, .top = 12, .width = 300, .height = 20, .text = "FileName:", .font = "Geneva", .textSize = 10});

    // The thumbnails must come before TrackingCanvas in the vector for the frame canvas to cover
    // them.
    addCorrThumbnails(c);

    addReplayPanel(c);

    // Further controls, not embedded
    c.push_back({.kind = K::Canvas, .name = "CorrCanvas1", .left = 564, .top = 701, .width = 179, .height = 58, .factory = makeCanvas});
    // Spans 952 to 1046, past the information bar, which ends at 10 + 950 = 960.
    c.push_back({.kind = K::Canvas, .name = "NewBlockcanvas", .left = 952, .top = 709, .width = 94, .height = 50, .factory = makeCanvas});
    // Hidden at creation and placed on the window without a container.
    c.push_back({.kind = K::CheckBox, .name = "CheckSaveReport", .left = 643, .top = 767, .width = 160, .height = 20, .text = "save report?", .font = "System", .visible = false});
    // These two rows give no geometry and keep the defaults for all other fields.
    c.push_back({.kind = K::NotePlayer, .name = "NotePlayer1"});
    c.push_back({.kind = K::Timer, .name = "Timer1"});

    // Message line. The progress bar lies over it; it is placed on the window itself
    // rather than inside the message text, which would clip it to the text's size.
    c.push_back({.kind = K::Placard, .name = "MessagePlacard", .left = 200, .top = 135, .width = 760, .height = 24});
    // The text runs from 211 to 915, inside the placard's 200 to 960.
    c.push_back({.kind = K::StaticText, .name = "MessageText", .container = "MessagePlacard", .left = 211, .top = 136, .width = 704, .height = 20, .text = "Click and drag the area to be analysed", .font = "System", .bold = true, .italic = true, .hasTextColor = true, .textColor = RGB(255, 0, 0), .align = Align::Centre});
    // Covers 212 to 468 and 135 to 160, over the start of MessageText. It is hidden at creation,
    // and being pushed after the text keeps it above.
    c.push_back({.kind = K::ProgressBar, .name = "ProgressBar1", .left = 212, .top = 135, .width = 256, .height = 25, .visible = false});

    // The frame canvas, last, so it lies over the thumbnails it covers
    c.push_back({.kind = K::Canvas, .name = "TrackingCanvas", .left = 200, .top = 170, .width = 577, .height = 700, .factory = makeCanvas});
    // The frame canvas pushed last covers 200 to 777 and 170 to 870. Of CorrCanvasPrev, which
    // reaches 797 at index 5 and 817 at index 4, only the part right of 777 can show.
    return c;
}

// Help tags (tool tips), by control name.
const std::pair<const char*, const char*> kHelpTags[] = {
    {"CheckMarker", "check to display marker to measure distances"},
    {"PushButtonInc", "make video frame bigger"},
    {"PushButtonDec", "make video frame smaller"},
    {"PushButtonControl", "restore video frame size to its original value"},
    {"CheckFlipHoriz", "flip video frame in the horizontal direction"},
    {"CheckFlipVert", "flip video frame in the vertical direction"},
    {"CheckShiftMode", "with the hand cursor, shift video frame in any direction; don't forget to switch this off !!"},
    {"PushIncHisto", "increase amplification"},
    {"PushDecHisto", "decrease amplification"},
    {"PushButtonTestBorder", "test border settings"},
    {"PopupBorderType", "which type of border scan do you want?"},
    {"PushNrBorderSteps", "nr of scan steps along this selected area"},
    {"PushNrScanDots", "nr of pixels in each scan (default = 1)"},
    {"EditHandleLength", "length of the handels in pixels"},
    {"PushGo", "!! start tracking !!"},
    {"EditTrackStartNr", "first frame nr to be tracked"},
    {"EditTrackStopNr", "last frame nr to be tracked"},
    {"PushButFrameBackward", "one frame backward"},
    {"PushButton2", "one step backward"},
    {"PushButFrameForward", "one frame forward"},
    {"PushButton1", "one step forward"},
    {"StepLabel", "give step size (in frame numbers)"},
    {"PushButton8", "go to first frame"},
    {"PushButton9", "go to last frame"},
    {"PushPlay", "replay mode: one frame forward"},
    {"PushPlayFast", "replay mode: go fast forwards"},
    {"PushtoEnd", "replay mode: go to last frame"},
    {"PushPlayBack", "replay mode: back one frame"},
    {"PushPlayBackFast", "replay mode: go fast backwards"},
    {"PushtoBeg", "replay mode: go to first frame"},
    {"EditPlayStep", "number of skipped frames in << or >> mode"},
};

} // namespace

// Builds the window from trackingControls() and then sets tooltips and focus on the built widgets.
// Those lookups can only find widgets once BuildControls has run, so this order is fixed.
void TrackingWindow::CreateControls()
{
    // The thumbnails and the block canvas show something only while areas are tracked.
    FrameViewShared::BuildControls(*this, trackingControls());

    // A tag whose name finds no control is skipped without notice. Names and tips are plain ASCII,
    // read as Latin-1.
    for (const auto& [name, tip] : kHelpTags)
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->setToolTip(QString::fromLatin1(tip));

    // Edit fields stay out of the keyboard tab order.
    for (const char* name : {"EditHandleLength", "EditLEDtreshold", "EditTrackStartNr", "EditTrackStopNr", "StepLabel", "EditPlayStep"})
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name)))
            e->setFocusPolicy(Qt::ClickFocus);

    // StrongFocus takes focus both by click and by Tab. A widget gets key presses only while it
    // has focus, so this lets the canvas see keys such as the 'd' that StaticDeleteNode mentions.
    if (Canvas* canvas = trackingCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
}
