#pragma once
// The frame view's controls that the tracking and play-back windows both have, under the
// same names and doing the same work: the zoom buttons, the flips, the shift box, the
// frame counters, the movie rows of the information bar and the read-out under the
// pointer. A window takes the handlers as it takes its accessor,
//
//     class PlayBackWindow : public Form, ...,
//                            public FrameViewControls<PlayBackWindow> { ... };
//
//     PlayBackWindow::PlayBackWindow()
//         : Form(...), FrameViewControls(&PlayBackWindow::UpdatePlayBackFrame) { ... }
//
// naming the routine that fetches and shows its frame after a zoom or a flip; the window
// also has UpdateInfoBar() and HandleMessages(), and frameState(), whose CurrFrameNr,
// ShiftFrame, Cx, Cy and PositionMark the handlers read and write. What does not depend on the window lives
// in FrameViewShared, the control-table rows included.
#include "platform/canvas.h"
#include "platform/form.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/store_events.h"
#include "state/zoomrules.h"

#include <QCheckBox>
#include <QImage>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <vector>

namespace FrameViewShared {

// Caption of a button, check box or static text, or the text of an edit field.
void SetCaption(Form& w, const QString& controlName, const QString& text);

// The zoom read-out, "Zoom: 125%".
void ShowZoom(Form& w);
// The check box `boxName` read into `flag`; false (and `flag` left) when there is no such box.
bool ReadBox(Form& w, const char* boxName, bool* flag);
// Init::OrientationDir from the two flips.
void UpdateOrientationDir();
// A run (or replay) going on keeps the view it started in to its last frame: a command
// that would zoom, flip or shift the frame meanwhile is refused with a beep (true).
bool ViewChangeRefused();
// The same for a flip box the user just ticked: it shows `inForce` again, without a
// second turn through its handler.
bool FlipRefused(Form& w, const char* boxName, bool inForce);
// The frame mirrored as the flips ask, kept in Init::FlippedPict too; a picture that
// cannot be made says so ("not enough memory") and comes back null.
QImage FlippedHorizontal(const QImage& p);
QImage FlippedVertical(const QImage& p);
// The picture a frame view shows for a frame: `decoded`, or black when it could not be had
// (never a neighbouring frame under this frame's number), flipped as the flip boxes ask.
QImage ShownPicture(QImage decoded);

// The Flip Type menu's check on the flip in use; any type but the two bands mirrors the
// whole frame.
void CheckFlipTypeMenu();

// The frame-number and time labels of frame n (time n x (1 / rate)).
void ShowFrameLabels(Form& w, int32_t n);
// The counter under the transport, Init::FrameTime and the labels of frame n.
void ShowFrameCounters(Form& w, int32_t n);
// The information bar's rows about the movie: duration, rate, frame count, and the frame
// size with the zoom once there is a frame.
void ShowMovieInfo(Form& w);
// The read-out under the pointer empty: the layout's placeholders are no values.
void ClearPointerReadout(Form& w);

// The read-out under the pointer at canvas point (x, y): the hand cursor in shift mode
// (the arrow otherwise), the colour of the view as drawn there and its value, and the
// position. The millimetre labels and the distance are emptied unless a distance is
// being measured.
void ShowPointerReadout(Form& w, Canvas& canvas, int32_t x, int32_t y, bool shift, bool measuring);
// The millimetre labels of a point.
void ShowMillimetres(Form& w, double mmX, double mmY);

// Builds a frame window's control table on the window's background and sets up what
// the two tables share: the thumbnails and the block canvas start as the window behind
// them, as a canvas of the old desktop did; the mode title sunken; the progress bar
// 0..100; the list box single-selection; the note player and the timer idle.
void BuildControls(Form& w, const std::vector<ControlSpec>& specs);

// Rows of the control tables, at the tracking window's positions moved down by dy: the
// pixel read-out panel up to its value label, the display panel with the zoom, flips and
// shift, and the information bar's movie rows.
void AddPointerReadoutRows(std::vector<ControlSpec>& c, int dy);
void AddDisplayPanelRows(std::vector<ControlSpec>& c, int dy, bool visible);
void AddMovieInfoRows(std::vector<ControlSpec>& c, int dy);

} // namespace FrameViewShared

template <class Window>
class FrameViewControls {
public:
    void PushButtonInc_Action()
    {
        if (FrameViewShared::ViewChangeRefused())
            return;
        {
            ItemsView::Changing changing;
            Init::Zoom = ZoomRules::ZoomIn(Init::Zoom, Init::ZoomStep);
        }
        ZoomTrackingWindow();
    }
    void PushButtonDec_Action()
    {
        if (FrameViewShared::ViewChangeRefused())
            return;
        {
            ItemsView::Changing changing;
            Init::Zoom = ZoomRules::ZoomOut(Init::Zoom, Init::ZoomStep);
        }
        ZoomTrackingWindow();
    }
    void PushButtonControl_Action()
    {
        if (FrameViewShared::ViewChangeRefused())
            return;
        {
            ItemsView::Changing changing;
            Init::Zoom = 1.0;
        }
        ZoomTrackingWindow();
    }
    void CheckFlipHoriz_Action()
    {
        if (FrameViewShared::FlipRefused(window(), "CheckFlipHoriz", Init::FlipPictureHoriz))
            return;
        {
            ItemsView::Changing changing;
            FrameViewShared::ReadBox(window(), "CheckFlipHoriz", &Init::FlipPictureHoriz);
        }
        CalcOrientationDir();
        (window().*m_updateFrame)();
    }
    void CheckFlipVert_Action()
    {
        if (FrameViewShared::FlipRefused(window(), "CheckFlipVert", Init::FlipPictureVert))
            return;
        {
            ItemsView::Changing changing;
            FrameViewShared::ReadBox(window(), "CheckFlipVert", &Init::FlipPictureVert);
        }
        CalcOrientationDir();
        (window().*m_updateFrame)();
    }
    void CheckShiftMode_Action()
    {
        Window& w = window();
        if (!FrameViewShared::ReadBox(w, "CheckShiftMode", &w.frameState().ShiftFrame))
            return;
        if (w.frameState().ShiftFrame)
            setCaption(QStringLiteral("MessageText"),
                       QStringLiteral("Drag the hand cursor to shift the whole frame; don't forget to uncheck shift before continuing!!"));
        else
            w.HandleMessages(Init::TrackMode);
    }

    void ZoomTrackingWindow()
    {
        FrameViewShared::ShowZoom(window());
        (window().*m_updateFrame)();
        window().UpdateInfoBar();
        // Every information bar names the zoom in force, the main window's too.
        emit StoreEvents::instance().infoChanged();
    }
    void CalcOrientationDir() { FrameViewShared::UpdateOrientationDir(); }
    QImage FlipThePictureHorizontal(const QImage& p) { return FrameViewShared::FlippedHorizontal(p); }
    QImage FlipThePictureVertical(const QImage& p) { return FrameViewShared::FlippedVertical(p); }
    void DisplayFrameCounters() { FrameViewShared::ShowFrameCounters(window(), window().frameState().CurrFrameNr); }

    // Caption of a button, check box or static text, or the text of an edit field.
    void setCaption(const QString& controlName, const QString& text)
    {
        FrameViewShared::SetCaption(window(), controlName, text);
    }

protected:
    explicit FrameViewControls(void (Window::*updateFrame)()) : m_updateFrame(updateFrame) {}
    ~FrameViewControls() = default;
    FrameViewControls(const FrameViewControls&) = delete;
    FrameViewControls& operator=(const FrameViewControls&) = delete;

    // Binds the zoom buttons, the flip boxes and the shift box to the handlers above. A
    // box's Action follows every change of its value, also one made in code.
    void bindFrameViewControls()
    {
        Window& w = window();
        auto button = [&](const char* name, void (FrameViewControls::*handler)()) {
            QObject::connect(w.template require<QPushButton>(QString::fromLatin1(name)), &QPushButton::clicked, &w,
                             [this, handler] { (this->*handler)(); });
        };
        auto check = [&](const char* name, void (FrameViewControls::*handler)()) {
            QObject::connect(w.template require<QCheckBox>(QString::fromLatin1(name)), &QCheckBox::toggled, &w,
                             [this, handler] { (this->*handler)(); });
        };
        button("PushButtonInc", &FrameViewControls::PushButtonInc_Action);
        button("PushButtonDec", &FrameViewControls::PushButtonDec_Action);
        button("PushButtonControl", &FrameViewControls::PushButtonControl_Action);
        check("CheckFlipHoriz", &FrameViewControls::CheckFlipHoriz_Action);
        check("CheckFlipVert", &FrameViewControls::CheckFlipVert_Action);
        check("CheckShiftMode", &FrameViewControls::CheckShiftMode_Action);
    }

    // The shared part of a pointer move over the frame canvas: the read-out, and the
    // pointer's position in Cx, Cy.
    void showPointerReadout(Canvas& canvas, int32_t x, int32_t y)
    {
        Window& w = window();
        auto& st = w.frameState();
        FrameViewShared::ShowPointerReadout(w, canvas, x, y, st.ShiftFrame, st.PositionMark == 3);
        st.Cx = x;
        st.Cy = y;
    }

private:
    Window& window() { return static_cast<Window&>(*this); }

    void (Window::*m_updateFrame)();
};
