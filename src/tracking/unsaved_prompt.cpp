#include "tracking/unsaved_prompt.h"

#include "datafiles/recovery.h"
#include "datafiles/trackedfile.h"
#include "platform/choicedialog.h"
#include "platform/services.h"
#include "run/run_store.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

namespace UnsavedPrompt {

namespace {

// Each part through its own save command, as the File menu saves it.
bool savePart(Unsaved::Part part)
{
    TrackingWindow& w = TrackingWindow::instance();
    switch (part) {
    case Unsaved::Part::Dots:
        return w.SaveTrackedKind(Init::DotType == 2 ? DataFiles::Kind::Area : DataFiles::Kind::Dot);
    case Unsaved::Part::Borders: return w.SaveTrackedKind(DataFiles::Kind::Border);
    case Unsaved::Part::Marker: return w.SaveTrackedKind(DataFiles::Kind::Sync);
    case Unsaved::Part::Setup: return w.SaveSetup();
    }
    return false;
}

// What the user let go is kept in the recovery folder until the program quits cleanly:
// a Discard given by mistake is not the end of an hour's run.
void keepReplaced()
{
    if (!Recovery::held())
        return;
    TrackingWindow& w = TrackingWindow::instance();
    Recovery::Generation g = Recovery::take(w.state(), SetupFile::toJson(w.CurrentSetup()), Init::NrTrackedFrames, false);
    g.replaced = true;
    Recovery::keep(std::move(g));
}

} // namespace

bool Ask(const Unsaved::Parts& parts, const QString& doing)
{
    const Unsaved::Parts open = Unsaved::unsaved(parts);
    if (!open.any())
        return true;
    QString what = Unsaved::describe(open);
    what[0] = what[0].toUpper();
    const bool several = (int(open.dots) + int(open.borders) + int(open.marker) + int(open.setup)) > 1;
    const QString text = QStringLiteral("%1 %2 not been saved.\n\nSave %3 before %4? Discard loses %3.")
                             .arg(what, several ? QStringLiteral("have") : QStringLiteral("has"),
                                  several ? QStringLiteral("them") : QStringLiteral("it"), doing);
    ChoiceDialog prompt(QStringLiteral("UnsavedPrompt"), QStringLiteral("Unsaved work"), text,
                        {{QStringLiteral("PushSave"), QStringLiteral("&Save"), Qt::Key_S, Save},
                         {QStringLiteral("PushDiscard"), QStringLiteral("&Discard"), Qt::Key_D, Discard},
                         {QStringLiteral("PushCancel"), QStringLiteral("Cancel"), Qt::Key_Escape, Cancel}});
    switch (services().RunModal(prompt)) {
    case Discard: keepReplaced(); return true;
    case Save: break;
    default: return false;
    }
    for (Unsaved::Part p : {Unsaved::Part::Dots, Unsaved::Part::Borders, Unsaved::Part::Marker, Unsaved::Part::Setup})
        if (open.has(p) && !savePart(p))
            return false;
    // A save that wrote something other than what is held (a refusal told already) keeps
    // the command from going on.
    return !Unsaved::unsaved(open).any();
}

Unsaved::Parts PartsOfRun()
{
    Unsaved::Parts parts;
    for (DataFiles::Kind k : RunStore::KindsOfMode()) {
        switch (k) {
        case DataFiles::Kind::Dot:
        case DataFiles::Kind::Area: parts.dots = true; break;
        case DataFiles::Kind::Border: parts.borders = true; break;
        case DataFiles::Kind::Sync: parts.marker = true; break;
        }
    }
    return parts;
}

} // namespace UnsavedPrompt
