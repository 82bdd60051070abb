// The commands of the shell that change how things are shown and what the searches take:
// the zoom, the flips, the overlays' colours and thicknesses, the trace windows' frames and
// marks. Each sets the store and the check marks, and the windows follow.
#include "app/app.h"
#include "app/app_marks.h"

#include "bordertraces/borderdialog.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotdialog.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/menuitems.h"
#include "run/items_view.h"
#include "state/init.h"
#include "state/zoomrules.h"
#include "tracking/trackdialog.h"
#include "tracking/trackingwindow.h"

#include <QAction>

#include <initializer_list>

using AppMarks::SetChecked;

namespace {

// Checks `chosen` and clears the other items of its group.
void RadioMark(std::initializer_list<const char*> group, const char* chosen)
{
    for (const char* name : group)
        SetChecked(MenuItems::Item(QString::fromLatin1(name)), qstrcmp(name, chosen) == 0);
}

constexpr std::initializer_list<const char*> kDotColors = {"DotColorRed", "DotColorGreen", "DotColorWhite",
                                                           "DotColorBlack"};
constexpr std::initializer_list<const char*> kBorderColors = {"BordercolorRed", "Bordercolorgreen",
                                                              "Bordercolorwhite", "Bordercolorblack"};

} // namespace

void App::ReZoom()
{
    // The main window's check mark is the only sign that it is shown.
    if (QAction* main = MenuItems::MenuMainWindow(); main && main->isChecked())
        MainWindow::instance().ZoomMainWindow();
    if (Init::TrackingWindowVisible)
        TrackingWindow::instance().ZoomTrackingWindow();
}

bool App::_GeneralincZoom_Action()
{
    // A run keeps the view it started in to its last frame: a zoom meanwhile is refused.
    if (MainWindow::RefusedWhileBusy())
        return true;
    {
        ItemsView::Changing changing;
        Init::Zoom = ZoomRules::ZoomIn(Init::Zoom, Init::ZoomStep);
    }
    ReZoom();
    return true;
}

bool App::_GeneraldecZoom_Action()
{
    if (MainWindow::RefusedWhileBusy())
        return true;
    {
        ItemsView::Changing changing;
        Init::Zoom = ZoomRules::ZoomOut(Init::Zoom, Init::ZoomStep);
    }
    ReZoom();
    return true;
}

bool App::_GeneralorgZoom_Action()
{
    if (MainWindow::RefusedWhileBusy())
        return true;
    {
        ItemsView::Changing changing;
        Init::Zoom = 1.0;
    }
    ReZoom();
    return true;
}

bool App::_GeneralZoomstep_Action()
{
    Init::DialogNr = 4;
    DotDialog::Show();
    return true;
}

bool App::_GeneralShowSelectedPicture_Action()
{
    Init::ShowSelectedPicture = !Init::ShowSelectedPicture;
    SetChecked(MenuItems::GeneralShowSelectedPicture(), Init::ShowSelectedPicture);
    return true;
}

void App::SetFlipType(int32_t type)
{
    // A band flipped during a run would store its later frames in another view; the menu's
    // check stays on the type in force.
    if (MainWindow::RefusedWhileBusy()) {
        type = Init::HorizFlipType;
    } else {
        // A band flipped or the whole frame: what lies on the rows that change goes with them.
        ItemsView::Changing changing;
        Init::HorizFlipType = type;
    }
    SetChecked(MenuItems::HorizFlipTypefullscreen(), type == 1);
    SetChecked(MenuItems::HorizFlipTypetophalf(), type == 2);
    SetChecked(MenuItems::HorizFlipTypebotttomhalf(), type == 3);
}

bool App::_HorizFlipTypefullscreen_Action()
{
    SetFlipType(1);
    return true;
}

bool App::_HorizFlipTypetophalf_Action()
{
    SetFlipType(2);
    return true;
}

bool App::_HorizFlipTypebotttomhalf_Action()
{
    SetFlipType(3);
    return true;
}

bool App::_TrackingWindowheighttobeflipped_Action()
{
    // The band's height moves the view of a run going on.
    if (MainWindow::RefusedWhileBusy())
        return true;
    Init::TrackDialogNr = 4;
    TrackDialog::Show();
    return true;
}

bool App::_TrackingWindowPlotBorderArrows_Action()
{
    Init::PlotBorderArrows = !Init::PlotBorderArrows;
    SetChecked(MenuItems::TrackingWindowPlotBorderArrows(), Init::PlotBorderArrows);
    return true;
}

bool App::_DotColorRed_Action()
{
    Init::DotMarkerColor = RGB(255, 0, 0);
    RadioMark(kDotColors, "DotColorRed");
    return true;
}

bool App::_DotColorGreen_Action()
{
    Init::DotMarkerColor = RGB(0, 255, 0);
    RadioMark(kDotColors, "DotColorGreen");
    return true;
}

bool App::_DotColorWhite_Action()
{
    Init::DotMarkerColor = RGB(255, 255, 255);
    RadioMark(kDotColors, "DotColorWhite");
    return true;
}

bool App::_DotColorBlack_Action()
{
    Init::DotMarkerColor = RGB(0, 0, 0);
    RadioMark(kDotColors, "DotColorBlack");
    return true;
}

bool App::_TrackingWindowDotThickness_Action()
{
    Init::TrackDialogNr = 6;
    TrackDialog::Show();
    return true;
}

bool App::_bordercolorred_Action()
{
    Init::BorderMarkerColor = RGB(255, 0, 0);
    RadioMark(kBorderColors, "BordercolorRed");
    return true;
}

bool App::_Bordercolorgreen_Action()
{
    Init::BorderMarkerColor = RGB(0, 255, 0);
    RadioMark(kBorderColors, "Bordercolorgreen");
    return true;
}

bool App::_bordercolorwhite_Action()
{
    Init::BorderMarkerColor = RGB(255, 255, 255);
    RadioMark(kBorderColors, "Bordercolorwhite");
    return true;
}

bool App::_BorderColorBlack_Action()
{
    Init::BorderMarkerColor = RGB(0, 0, 0);
    RadioMark(kBorderColors, "Bordercolorblack");
    return true;
}

bool App::_TrackingWindowBorderThickness_Action()
{
    Init::TrackDialogNr = 8;
    TrackDialog::Show();
    return true;
}

// No item bears the three marker-colour names.
bool App::_Markercolorred_Action()
{
    return true;
}

bool App::_Markercolorwhite_Action()
{
    return true;
}

bool App::_Markercolorgreen_Action()
{
    return true;
}

bool App::_DotWindowBeginFrame_Action()
{
    Init::DialogNr = 2;
    DotDialog::Show();
    return true;
}

bool App::_DotWindowWindowFrame_Action()
{
    Init::DialogNr = 3;
    DotDialog::Show();
    return true;
}

bool App::_DotWindowplotdots_Action()
{
    Init::PlotOval = !Init::PlotOval;
    SetChecked(MenuItems::DotWindowplotdots(), Init::PlotOval);
    DotWindow::instance().UpdateDotWindow();
    return true;
}

bool App::_DotWindowdotsize_Action()
{
    Init::DialogNr = 5;
    DotDialog::Show();
    return true;
}

bool App::_DotWindowKillAllMarks_Action()
{
    DotWindow::instance().KillAllDotMarks();
    return true;
}

bool App::_DotWindowBorderText_Action()
{
    Init::DialogNr = 15;
    DotDialog::Show();
    return true;
}

bool App::_BorWindowBeginFrame_Action()
{
    Init::BorderDialogNr = 1;
    BorderDialog::Show();
    return true;
}

bool App::_BorWindowWindowFrame_Action()
{
    Init::BorderDialogNr = 2;
    BorderDialog::Show();
    return true;
}

bool App::_BorderWindowskipframe_Action()
{
    Init::BorderDialogNr = 15;
    BorderDialog::Show();
    return true;
}

bool App::_BorderWindowplotdots_Action()
{
    Init::PlotBorderOval = !Init::PlotBorderOval;
    SetChecked(MenuItems::BorderWindowplotdots(), Init::PlotBorderOval);
    BorderWindow::instance().PlotBorderCanvas();
    return true;
}

bool App::_BorderWindowdotsize_Action()
{
    Init::BorderDialogNr = 3;
    BorderDialog::Show();
    return true;
}

bool App::_BorderWindowKillallmarks_Action()
{
    BorderWindow::instance().KillAllBorderMarks();
    return true;
}

bool App::_BorderWindowBordertext_Action()
{
    Init::BorderDialogNr = 4;
    BorderDialog::Show();
    return true;
}
