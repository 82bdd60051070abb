#pragma once
// Services for tests: dialogs are answered from queues filled by the test, messages and
// beeps are recorded, and a dialog that nobody scripted fails the test (and is cancelled).
#include "platform/services.h"

#include <QDialog>
#include <QPageLayout>
#include <QStringList>
#include <deque>
#include <functional>

class ScriptedServices : public Services {
public:
    // Queues.
    std::deque<QString> openFiles;     // answers of GetOpenFile ("" = cancel)
    std::deque<QString> saveFiles;     // answers of GetSaveFile ("" = cancel)
    std::deque<std::function<int(QDialog&)>> modalAnswers;  // each answers one RunModal
    std::deque<int> choices;           // answers of ChooseItem (-1 = cancel)
    std::deque<QString> exportFiles;   // answers of GetExportFile and GetPictureFile ("" = cancel)
    std::deque<bool> pageSetupAnswers;
    std::deque<QPageLayout> pageSetupLayouts;  // what a confirmed page setup sets (none: unchanged)
    std::deque<QString> printerFiles;  // OpenPrinterDialog prints to this PDF ("" = cancel)
    // Runs inside the export, page setup and printer dialogs, as events would while the
    // user chooses (a repaint, a timer).
    std::function<void()> whileDialogOpen;
    struct Compression {
        int codec;                     // index into the offered list; -1 = cancel
        int quality;
    };
    std::deque<Compression> compressions;  // answers of ChooseCompression

    // Questions (platform/choicedialog.h): each is answered by pressing the next key
    // here; a question nobody scripted is answered with D (Discard, as the program did
    // before it asked) and recorded all the same.
    std::deque<int> questionKeys;

    // Records.
    QStringList questions;             // the text of each question asked
    QStringList messages;
    QStringList saveProposals;         // proposed names seen by GetSaveFile
    QStringList openFilters, saveFilters;
    QStringList urls;
    int exportDialogs = 0;             // both picture dialogs
    QList<QStringList> pictureKinds;   // the kinds each GetPictureFile offered
    QStringList pictureProposals;      // the name each GetPictureFile proposed
    int printerDialogs = 0;
    int pageSetups = 0;
    QList<QStringList> compressionOffers;  // the codec lists ChooseCompression was shown
    int beeps = 0;
    int notes = 0;
    int quitCode = -1;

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

    void reset();
};

// The scripted services installed by the test main (fresh state for the calling test).
ScriptedServices& scripted();

// A modal answer that types text into the dialog's first line edit and presses OK.
std::function<int(QDialog&)> typeAndAccept(const QString& text);
// A modal answer that presses Cancel.
std::function<int(QDialog&)> cancelDialog();
// A modal answer that records the dialog's prompt label and line edit text (for checks)
// before applying another answer.
std::function<int(QDialog&)> inspectDialog(std::function<void(QDialog&)> check, std::function<int(QDialog&)> then);
