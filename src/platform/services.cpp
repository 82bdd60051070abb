#include "platform/services.h"

#include "platform/atomicsave.h"
#include "platform/compressiondialog.h"
#include "platform/filedialogs.h"
#include "platform/keys.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QImageWriter>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QDir>
#include <QFileInfo>

namespace {
std::unique_ptr<Services>& installed()
{
    static std::unique_ptr<Services> s;
    return s;
}
QStringList (*g_filterBuilder)(const QString&) = nullptr;

QString filterString(const QString& types)
{
    QStringList filters = g_filterBuilder ? g_filterBuilder(types) : QStringList();
    if (filters.isEmpty())
        filters << QStringLiteral("All files (*)");
    return filters.join(QStringLiteral(";;"));
}
} // namespace

Services& services()
{
    auto& s = installed();
    if (!s)
        s = std::make_unique<QtServices>();
    return *s;
}

std::unique_ptr<Services> installServices(std::unique_ptr<Services> s)
{
    auto& cur = installed();
    std::unique_ptr<Services> prev = std::move(cur);
    cur = std::move(s);
    return prev;
}

void QtServices::setFilterBuilder(QStringList (*builder)(const QString&))
{
    g_filterBuilder = builder;
}

void QtServices::MsgBox(const QString& text, int style, const QString& title)
{
    // A program that is ending asks nothing more: a box would keep it alive until closed.
    if (Keys::quitRequested())
        return;
    QMessageBox box(style == 48 ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? QApplication::applicationName() : title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtServices::Beep()
{
    QApplication::beep();
}

QString QtServices::GetOpenFile(const QString& fileTypes)
{
    QString path = FileDialogs::getOpenFileName(QApplication::activeWindow(), QString(), m_lastDir,
                                                filterString(fileTypes));
    if (!path.isEmpty())
        m_lastDir = QFileInfo(path).absolutePath();
    return path;
}

QString QtServices::GetSaveFile(const QString& fileTypes, const QString& proposedName)
{
    QString start = m_lastDir.isEmpty() ? proposedName : QDir(m_lastDir).filePath(proposedName);
    QString path = FileDialogs::getSaveFileName(QApplication::activeWindow(), QString(), start,
                                                filterString(fileTypes));
    if (!path.isEmpty())
        m_lastDir = QFileInfo(path).absolutePath();
    return path;
}

int QtServices::RunModal(QDialog& dialog)
{
    return dialog.exec();
}

QString QtServices::GetExportFile()
{
    const QString jpeg = QStringLiteral("JPEG (*.jpg *.jpeg)"), png = QStringLiteral("PNG (*.png)");
    QString filter = jpeg;
    QString path = FileDialogs::getSaveFileName(QApplication::activeWindow(), QObject::tr("Save as Jpeg"),
                                                m_lastDir.isEmpty() ? QStringLiteral("Untitled.jpg")
                                                                    : QDir(m_lastDir).filePath("Untitled.jpg"),
                                                jpeg + QStringLiteral(";;") + png, &filter);
    if (path.isEmpty())
        return path;
    // A name typed without an ending takes that of the kind chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == png ? QStringLiteral(".png") : QStringLiteral(".jpg");
    m_lastDir = QFileInfo(path).absolutePath();
    return path;
}

QString Services::GetPictureFile(const QStringList&, const QString&)
{
    return QString();
}

QString PicturePath(const QString& typed, const QStringList& kinds, const QString& chosenKind)
{
    const QString suffix = QFileInfo(typed).suffix().toLower();
    const bool named = !suffix.isEmpty()
                       && (kinds.contains(suffix) || suffix == QLatin1String("png") || suffix == QLatin1String("jpg")
                           || suffix == QLatin1String("jpeg"));
    return named ? typed : typed + QLatin1Char('.') + chosenKind;
}

QString QtServices::GetPictureFile(const QStringList& kinds, const QString& proposedName)
{
    if (kinds.isEmpty())
        return QString();
    QStringList filters;
    for (const QString& kind : kinds)
        filters << kind.toUpper() + QStringLiteral(" (*.") + kind + QLatin1Char(')');
    QString filter = filters.first();
    const QString start = (proposedName.isEmpty() ? QStringLiteral("Untitled") : proposedName) + QLatin1Char('.')
                          + kinds.first();
    QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QObject::tr("Save as Picture"),
                                                m_lastDir.isEmpty() ? start : QDir(m_lastDir).filePath(start),
                                                filters.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty())
        return path;
    path = PicturePath(path, kinds, kinds.value(std::max<qsizetype>(filters.indexOf(filter), 0)));
    m_lastDir = QFileInfo(path).absolutePath();
    return path;
}

bool ExportPicture(const QImage& picture)
{
    const QString path = services().GetExportFile();
    if (path.isEmpty() || picture.isNull())
        return false;
    const bool png = QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    QString message;
    const bool written = AtomicSave::save(
        path,
        [&](QIODevice& device) {
            QImageWriter writer(&device, png ? "png" : "jpeg");
            writer.setQuality(png ? -1 : 90);
            return writer.write(picture);
        },
        &message);
    if (!written)
        services().MsgBox(message, 48);
    return written;
}

bool QtServices::PageSetup(QPageLayout& layout)
{
    QPrinter printer;
    if (layout.isValid())
        printer.setPageLayout(layout);
    QPageSetupDialog dlg(&printer, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    layout = printer.pageLayout();
    return true;
}

std::unique_ptr<QPrinter> QtServices::OpenPrinterDialog(const QPageLayout& layout)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (layout.isValid())
        printer->setPageLayout(layout);
    if (!m_printerName.isEmpty())
        printer->setPrinterName(m_printerName);
    if (!m_printFile.isEmpty())
        printer->setOutputFileName(m_printFile);
    QPrintDialog dlg(printer.get(), QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return nullptr;
    m_printerName = printer->printerName();
    m_printFile = printer->outputFileName();
    return printer;
}

bool QtServices::ChooseItem(const QString& title, const QStringList& items, int* chosen)
{
    bool ok = false;
    const int first = *chosen >= 0 && *chosen < items.size() ? *chosen : 0;
    QString item = QInputDialog::getItem(QApplication::activeWindow(), title, title, items, first, false, &ok);
    if (!ok)
        return false;
    *chosen = items.indexOf(item);
    return *chosen >= 0;
}

bool Services::ChooseCompression(const QStringList&, int*, int*)
{
    return false;
}

bool QtServices::ChooseCompression(const QStringList& codecs, int* chosen, int* quality)
{
    CompressionDialog dlg(codecs, *chosen, *quality, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted || dlg.chosen() < 0)
        return false;
    *chosen = dlg.chosen();
    *quality = dlg.quality();
    return true;
}

void QtServices::ShowURL(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void QtServices::PlayNote(int, int, int)
{
    // No portable synthesiser in Qt Widgets; a beep keeps the audible cue.
    QApplication::beep();
}

void QtServices::Quit(int code)
{
    // Whatever waits in a loop of its own (a long run, a file being read) stops, and no
    // box opens on the way out.
    Keys::requestQuit();
    QCoreApplication::exit(code);
}
