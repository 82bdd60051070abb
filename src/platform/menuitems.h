/*
 * Gives each named menu item of the shared bar a getter with no arguments, so callers write
 * MenuItems::FilePrint() instead of a name string. Every getter goes through Item(), which calls
 * Menu::instance() and then Menu::item(). The first getter called therefore builds the whole bar,
 * and each later call is one hash lookup by name, with no pointer kept here. Because the bar is
 * made of QMenu widgets, that first call has to come after the QApplication exists.
 */
#pragma once
// One getter per menu item that the program reaches, named exactly like the item. Each
// looks the item up again in the one menu bar (building the bar on first use), so a
// text or check mark set through one call is seen through the next.
#include "platform/menu.h"

#include <QAction>

namespace MenuItems {

// The item of that exact name anywhere in the bar; nullptr when there is none.
inline QAction* Item(const QString& name) { return Menu::instance().item(name); }

// The three Help getters return commands whose rows set autoEnable, so Menu::autoEnable reads true
// for them; none of them is in kCheckable.
inline QAction* HelpBrellix() { return Item(QStringLiteral("HelpBrellix")); }
inline QAction* Helpemailme() { return Item(QStringLiteral("Helpemailme")); }
inline QAction* HelpaboutTolvane() { return Item(QStringLiteral("HelpaboutTolvane")); }
// BorderWindowKillallmarks and BorderWindowskipframe have autoEnable set, while dotsize and the
// two frame-number items do not. BorderWindowplotdots is checkable, and its check mark shows in
// every window's bar.
inline QAction* BorderWindowKillallmarks() { return Item(QStringLiteral("BorderWindowKillallmarks")); }
inline QAction* BorderWindowdotsize() { return Item(QStringLiteral("BorderWindowdotsize")); }
inline QAction* BorderWindowplotdots() { return Item(QStringLiteral("BorderWindowplotdots")); }
inline QAction* BorderWindowskipframe() { return Item(QStringLiteral("BorderWindowskipframe")); }
// Lookups use the exact name, so these getters match the table rows "BorWindowWindowFrame" and
// "BorWindowBeginFrame". Renaming only one side makes the getter return nullptr.
inline QAction* BorWindowWindowFrame() { return Item(QStringLiteral("BorWindowWindowFrame")); }
inline QAction* BorWindowBeginFrame() { return Item(QStringLiteral("BorWindowBeginFrame")); }
inline QAction* DotWindowKillAllMarks() { return Item(QStringLiteral("DotWindowKillAllMarks")); }
inline QAction* DotWindowdotsize() { return Item(QStringLiteral("DotWindowdotsize")); }
inline QAction* DotWindowplotdots() { return Item(QStringLiteral("DotWindowplotdots")); }
inline QAction* DotWindowWindowFrame() { return Item(QStringLiteral("DotWindowWindowFrame")); }
inline QAction* DotWindowBeginFrame() { return Item(QStringLiteral("DotWindowBeginFrame")); }
inline QAction* TrackingWindowBorderThickness() { return Item(QStringLiteral("TrackingWindowBorderThickness")); }
// TrackingWindowBorderColor and TrackingWindowDotColor name submenu parents, so their getters
// return the submenu's menuAction. Disabling or retexting that action affects the whole submenu
// entry.
inline QAction* TrackingWindowBorderColor() { return Item(QStringLiteral("TrackingWindowBorderColor")); }
// The colour items are checkable but belong to no action group. Checking one leaves the other
// three as they were unless the caller clears them.
inline QAction* Bordercolorblack() { return Item(QStringLiteral("Bordercolorblack")); }
inline QAction* Bordercolorwhite() { return Item(QStringLiteral("Bordercolorwhite")); }
inline QAction* Bordercolorgreen() { return Item(QStringLiteral("Bordercolorgreen")); }
inline QAction* BordercolorRed() { return Item(QStringLiteral("BordercolorRed")); }
inline QAction* TrackingWindowDotThickness() { return Item(QStringLiteral("TrackingWindowDotThickness")); }
inline QAction* TrackingWindowDotColor() { return Item(QStringLiteral("TrackingWindowDotColor")); }
inline QAction* DotColorBlack() { return Item(QStringLiteral("DotColorBlack")); }
inline QAction* DotColorWhite() { return Item(QStringLiteral("DotColorWhite")); }
inline QAction* DotColorGreen() { return Item(QStringLiteral("DotColorGreen")); }
inline QAction* DotColorRed() { return Item(QStringLiteral("DotColorRed")); }
inline QAction* TrackingWindowPlotBorderArrows() { return Item(QStringLiteral("TrackingWindowPlotBorderArrows")); }
inline QAction* TrackingWindowheighttobeflipped() { return Item(QStringLiteral("TrackingWindowheighttobeflipped")); }
// Another submenu parent; its three flip-type children below are checkable and, as with the
// colours, are not grouped.
inline QAction* TrackingWindowHorizFlipType() { return Item(QStringLiteral("TrackingWindowHorizFlipType")); }
inline QAction* HorizFlipTypebotttomhalf() { return Item(QStringLiteral("HorizFlipTypebotttomhalf")); }
inline QAction* HorizFlipTypetophalf() { return Item(QStringLiteral("HorizFlipTypetophalf")); }
inline QAction* HorizFlipTypefullscreen() { return Item(QStringLiteral("HorizFlipTypefullscreen")); }
// The five window items are checkable and carry "Cmd+0" to "Cmd+4", which portableShortcut turns
// into Ctrl+0 to Ctrl+4. Only MenuPlayBackWindow's row sets autoEnable.
inline QAction* MenuPlayBackWindow() { return Item(QStringLiteral("MenuPlayBackWindow")); }
inline QAction* MenuBorderWindow() { return Item(QStringLiteral("MenuBorderWindow")); }
inline QAction* MenuDotWindow() { return Item(QStringLiteral("MenuDotWindow")); }
inline QAction* MenuTrackingWindow() { return Item(QStringLiteral("MenuTrackingWindow")); }
inline QAction* MenuMainWindow() { return Item(QStringLiteral("MenuMainWindow")); }
inline QAction* GeneralShowSelectedPicture() { return Item(QStringLiteral("GeneralShowSelectedPicture")); }
inline QAction* GeneralorgZoom() { return Item(QStringLiteral("GeneralorgZoom")); }
inline QAction* GeneraldecZoom() { return Item(QStringLiteral("GeneraldecZoom")); }
inline QAction* GeneralincZoom() { return Item(QStringLiteral("GeneralincZoom")); }
inline QAction* GeneralZoomstep() { return Item(QStringLiteral("GeneralZoomstep")); }
// FilePrint's "Cmd+P" becomes Ctrl+P, while FilePageSetup's "Shift+P" passes through
// portableShortcut unchanged.
inline QAction* FilePrint() { return Item(QStringLiteral("FilePrint")); }
inline QAction* FilePageSetup() { return Item(QStringLiteral("FilePageSetup")); }
inline QAction* FileSaveToMacPict() { return Item(QStringLiteral("FileSaveToMacPict")); }
inline QAction* FileSaveasJpeg() { return Item(QStringLiteral("FileSaveasJpeg")); }
// FileSaveTrackedData carries Ctrl+S. The set-up, export, report, sync and camera items have no
// shortcut.
inline QAction* FileSaveTrackedData() { return Item(QStringLiteral("FileSaveTrackedData")); }
inline QAction* FileSaveSetup() { return Item(QStringLiteral("FileSaveSetup")); }
inline QAction* FileOpenSetup() { return Item(QStringLiteral("FileOpenSetup")); }
inline QAction* FileExportTable() { return Item(QStringLiteral("FileExportTable")); }
inline QAction* FileExportNwb() { return Item(QStringLiteral("FileExportNwb")); }
inline QAction* FileExportWaves() { return Item(QStringLiteral("FileExportWaves")); }
inline QAction* FileSaveReport() { return Item(QStringLiteral("FileSaveReport")); }
inline QAction* FileSyncToRecording() { return Item(QStringLiteral("FileSyncToRecording")); }
inline QAction* FileOpenCameraRecord() { return Item(QStringLiteral("FileOpenCameraRecord")); }
// Of the File getters, only FileReadDotList and FileOpenAreaFile have rows that set autoEnable;
// the rest read false.
inline QAction* FileReadDotList() { return Item(QStringLiteral("FileReadDotList")); }
inline QAction* FileOpenAreaFile() { return Item(QStringLiteral("FileOpenAreaFile")); }
inline QAction* FileOpenBorderFile() { return Item(QStringLiteral("FileOpenBorderFile")); }
inline QAction* FileOpenDotFile() { return Item(QStringLiteral("FileOpenDotFile")); }
inline QAction* FileOpenCalibrationFrame() { return Item(QStringLiteral("FileOpenCalibrationFrame")); }
inline QAction* FileOpenVideo() { return Item(QStringLiteral("FileOpenVideo")); }
inline QAction* FileNew() { return Item(QStringLiteral("FileNew")); }
inline QAction* FileOpenMarkerFile() { return Item(QStringLiteral("FileOpenMarkerFile")); }
inline QAction* FileCheckVideo() { return Item(QStringLiteral("FileCheckVideo")); }

} // namespace MenuItems
