#include "platform/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace FileDialogs {

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // QFileInfo only asks the file system what the name is (a stat); the platform's own
    // icon lookup would ask the type database, which reads the file.
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    return icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return QStringLiteral("Drive");
    if (info.isDir())
        return QStringLiteral("Folder");
    {
        QMutexLocker lock(&m_mutex);
        const QString kind = m_kinds.value(info.suffix().toLower());
        if (!kind.isEmpty())
            return kind;
    }
    // By the name only: this lookup never opens the file (unlike mimeTypeForFile, which
    // reads the content whenever the name leaves the type open).
    static const QMimeDatabase types;
    const QList<QMimeType> byName = types.mimeTypesForFileName(info.fileName());
    if (!byName.isEmpty() && !byName.first().comment().isEmpty())
        return byName.first().comment();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
}

void NameOnlyIconProvider::setKinds(const QString& filter)
{
    static const QRegularExpression entry(QStringLiteral("^(.*\\S)\\s*\\(([^)]*)\\)$"));
    QHash<QString, QString> kinds;
    for (const QString& f : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = entry.match(f.trimmed());
        if (!m.hasMatch())
            continue;
        for (const QString& pattern : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (pattern.startsWith(QLatin1String("*.")) && pattern.size() > 2)
                kinds.insert(pattern.mid(2).toLower(), m.captured(1));
    }
    QMutexLocker lock(&m_mutex);
    m_kinds = kinds;
}

std::unique_ptr<QFileDialog> make(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, caption, QString(), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    // The model keeps the provider by pointer, for as long as any dialog lives.
    static NameOnlyIconProvider provider;
    provider.setKinds(filter);
    dialog->setIconProvider(&provider);
    if (!dir.isEmpty()) {
        const QFileInfo start(dir);
        if (start.isDir()) {
            dialog->setDirectory(start.absoluteFilePath());
        } else {
            if (QFileInfo(start.absolutePath()).isDir())
                dialog->setDirectory(start.absolutePath());
            dialog->selectFile(start.fileName());
        }
    }
    return dialog;
}

namespace {

QString run(QFileDialog& dialog, QString* selectedFilter)
{
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

} // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter)
{
    std::unique_ptr<QFileDialog> dialog = make(parent, caption, dir, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return run(*dialog, selectedFilter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter)
{
    std::unique_ptr<QFileDialog> dialog = make(parent, caption, dir, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    return run(*dialog, selectedFilter);
}

} // namespace FileDialogs
