#include "mainwindow/filewait.h"

#include "datafiles/longwork.h"
#include "platform/keys.h"
#include "platform/menuitems.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <memory>

namespace FileWait {

namespace {

// Shown only for work that lasts: a file read in a blink shows nothing.
constexpr qint64 kShowAfterMs = 400;

struct Shown {
    QElapsedTimer since;
    std::unique_ptr<QProgressDialog> dialog;
};

DataFiles::Wait waitFor(const QString& what, bool cancellable)
{
    Keys::resetCancel();
    auto shown = std::make_shared<Shown>();
    shown->since.start();
    return [shown, what, cancellable](double done) {
        if (!shown->dialog && done < 1.0 && shown->since.elapsed() >= kShowAfterMs) {
            auto d = std::make_unique<QProgressDialog>(what + QStringLiteral("..."), QStringLiteral("Cancel"), 0, 1000);
            d->setObjectName(QStringLiteral("FileProgress"));
            d->setWindowTitle(QCoreApplication::applicationName());
            d->setWindowModality(Qt::NonModal);
            d->setAttribute(Qt::WA_ShowWithoutActivating);
            d->setAutoClose(false);
            d->setAutoReset(false);
            d->setMinimumDuration(0);
            // A save is whole or not at all: it has no Cancel to offer.
            if (!cancellable)
                d->setCancelButton(nullptr);
            if (QAction* quit = MenuItems::Item(QStringLiteral("FileQuit")))
                d->addAction(quit);
            d->show();
            shown->dialog = std::move(d);
        }
        if (shown->dialog) {
            if (done >= 1.0)
                shown->dialog.reset();
            else
                shown->dialog->setValue(int(done * 1000));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const bool cancelled = (shown->dialog && shown->dialog->wasCanceled()) || Keys::UserCancelled();
        return !cancelled;
    };
}

} // namespace

void install()
{
    DataFiles::setWaiter(&waitFor);
}

} // namespace FileWait
