#pragma once
// Everything that asks the user something or talks to the desktop goes through one
// interface, so the program uses real Qt dialogs while tests answer them from a script
// and never block.
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QPrinter;

class Services {
public:
    virtual ~Services() = default;

    // style 48: caution icon with an OK button; other styles show a plain OK box.
    virtual void MsgBox(const QString& text, int style = 0, const QString& title = QString()) = 0;
    virtual void Beep() = 0;
    // File dialogs take file type names joined by ";" and return a path, or an empty
    // string when the user cancels.
    virtual QString GetOpenFile(const QString& fileTypes) = 0;
    virtual QString GetSaveFile(const QString& fileTypes, const QString& proposedName) = 0;
    // Runs a modal dialog; returns QDialog::Accepted or QDialog::Rejected.
    virtual int RunModal(QDialog& dialog) = 0;
    // The picture export dialog: where to write a picture, JPEG or PNG by the name's
    // ending (ExportPicture below writes it); an empty string when the user cancels.
    virtual QString GetExportFile() = 0;
    // The "Save as Picture..." dialog: where to write a picture of one of `kinds` (file
    // endings: "png", "pdf", "svg"), offered as file types in that order, proposing
    // `proposedName` with the first kind's ending; the path returned is PicturePath's.
    // An empty string when the user cancels; services without such a dialog cancel.
    virtual QString GetPictureFile(const QStringList& kinds, const QString& proposedName);
    virtual bool PageSetup(QPageLayout& layout) = 0;
    // The printer dialog; nullptr when cancelled.
    virtual std::unique_ptr<QPrinter> OpenPrinterDialog(const QPageLayout& layout) = 0;
    // A list of choices (the movie compression settings); *chosen holds the one offered
    // first (none in range: the first) and returns the choice; false when cancelled.
    virtual bool ChooseItem(const QString& title, const QStringList& items, int* chosen) = 0;
    // The movie compression dialog: one of `codecs` and a quality 1..100 (100 best).
    // *chosen and *quality hold what is offered first and return the choice; false when
    // cancelled. Services without such a dialog cancel.
    virtual bool ChooseCompression(const QStringList& codecs, int* chosen, int* quality);
    virtual void ShowURL(const QString& url) = 0;
    virtual void PlayNote(int instrument, int note, int velocity) = 0;
    virtual void Quit(int code) = 0;
};

// The installed services; the Qt ones unless a test installed others.
Services& services();

// The platform's picture export: asks where (GetExportFile) and writes the picture there
// whole or not at all, PNG for a name ending in ".png", JPEG otherwise. False when the
// user cancelled or the writing failed; a failure is told first, naming the file, and
// leaves a file that was there as it was.
bool ExportPicture(const QImage& picture);
// The path a picture goes to when `typed` was typed with `chosenKind` chosen among `kinds`:
// a name whose ending names a kind offered, or a JPEG or PNG picture, keeps it (its
// format follows the name); any other name gets the chosen kind's ending.
QString PicturePath(const QString& typed, const QStringList& kinds, const QString& chosenKind);
// Installs new services and returns the previous ones.
std::unique_ptr<Services> installServices(std::unique_ptr<Services> s);

// The desktop implementation.
class QtServices : public Services {
public:
    void MsgBox(const QString& text, int style, const QString& title) override;
    void Beep() override;
    QString GetOpenFile(const QString& fileTypes) override;
    QString GetSaveFile(const QString& fileTypes, const QString& proposedName) override;
    int RunModal(QDialog& dialog) override;
    QString GetExportFile() override;
    QString GetPictureFile(const QStringList& kinds, const QString& proposedName) override;
    bool PageSetup(QPageLayout& layout) override;
    std::unique_ptr<QPrinter> OpenPrinterDialog(const QPageLayout& layout) override;
    bool ChooseItem(const QString& title, const QStringList& items, int* chosen) override;
    bool ChooseCompression(const QStringList& codecs, int* chosen, int* quality) override;
    void ShowURL(const QString& url) override;
    void PlayNote(int instrument, int note, int velocity) override;
    void Quit(int code) override;

    // The file type table lives in the store; it hands its filter builder in here so the
    // platform does not depend on the layer above.
    static void setFilterBuilder(QStringList (*builder)(const QString& typeNames));

private:
    QString m_lastDir;
    // What the printer dialog was last confirmed with, offered again in this session.
    QString m_printerName, m_printFile;
};
