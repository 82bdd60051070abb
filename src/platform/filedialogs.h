#pragma once
// The program's open and save dialogs. Qt's own dialog, and a desktop's native one, look
// into the files they list to name their types and pick their icons: in a folder that
// holds a named pipe, a device or a file of /proc that waits for data, the dialog then
// blocks for good before or after the user has chosen. These dialogs are Qt's widget
// dialog with the types taken from the names alone and icons by kind (folder, drive,
// file), so they never open a file they list and show any folder at once.
#include <QFileIconProvider>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

namespace FileDialogs {

// Types and icons that never look inside a file. A name whose ending one of our own kinds
// uses gets that kind's name ("Dot files"), not what the desktop calls the ending (a ".dot"
// is a word processor's template there).
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
    // The kinds of a dialog's filter, "Dot files (*.dot);;All files (*)".
    void setKinds(const QString& filter);

private:
    mutable QMutex m_mutex;   // the dialog asks for types from a thread of its own
    QHash<QString, QString> m_kinds;   // ending, lower case -> kind
};

// A dialog of that kind, not yet shown: the widget dialog, with the icon provider above.
std::unique_ptr<QFileDialog> make(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter);

// As QFileDialog's functions of the same names: an empty string when cancelled. `dir`
// may end in a file name, which the dialog proposes.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr);

} // namespace FileDialogs
