#include "support/scripted_services.h"
#include "support/status_lines.h"

#include "platform/choicedialog.h"

#include <QLineEdit>
#include <QPrinter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
template <typename T>
bool popFront(std::deque<T>& q, T* out)
{
    if (q.empty())
        return false;
    *out = std::move(q.front());
    q.pop_front();
    return true;
}
} // namespace

void ScriptedServices::MsgBox(const QString& text, int, const QString&)
{
    messages << text;
}

void ScriptedServices::Beep()
{
    ++beeps;
}

QString ScriptedServices::GetOpenFile(const QString& fileTypes)
{
    openFilters << fileTypes;
    QString answer;
    if (!popFront(openFiles, &answer))
        ADD_FAILURE() << "unscripted open dialog for " << fileTypes.toStdString();
    return answer;
}

QString ScriptedServices::GetSaveFile(const QString& fileTypes, const QString& proposedName)
{
    saveFilters << fileTypes;
    saveProposals << proposedName;
    QString answer;
    if (!popFront(saveFiles, &answer))
        ADD_FAILURE() << "unscripted save dialog proposing " << proposedName.toStdString();
    return answer;
}

int ScriptedServices::RunModal(QDialog& dialog)
{
    if (auto* question = qobject_cast<ChoiceDialog*>(&dialog)) {
        questions << question->text();
        int key = Qt::Key_D;
        popFront(questionKeys, &key);
        question->show();
        QTest::keyClick(question, Qt::Key(key));
        const int r = question->result();
        question->hide();
        return r;
    }
    std::function<int(QDialog&)> answer;
    if (!popFront(modalAnswers, &answer)) {
        ADD_FAILURE() << "unscripted modal dialog " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    dialog.show();
    const int r = answer(dialog);
    dialog.done(r);
    return r;
}

QString ScriptedServices::GetExportFile()
{
    ++exportDialogs;
    if (whileDialogOpen)
        whileDialogOpen();
    QString path;
    if (!popFront(exportFiles, &path))
        ADD_FAILURE() << "unscripted picture export dialog";
    return path;
}

QString ScriptedServices::GetPictureFile(const QStringList& kinds, const QString& proposedName)
{
    pictureKinds << kinds;
    pictureProposals << proposedName;
    // The name as typed, its format decided as the dialog decides it with the first
    // kind chosen.
    const QString typed = GetExportFile();
    return typed.isEmpty() ? typed : PicturePath(typed, kinds, kinds.value(0));
}

bool ScriptedServices::PageSetup(QPageLayout& layout)
{
    ++pageSetups;
    if (whileDialogOpen)
        whileDialogOpen();
    bool ok = false;
    if (!popFront(pageSetupAnswers, &ok))
        ADD_FAILURE() << "unscripted page setup";
    QPageLayout chosen;
    if (ok && popFront(pageSetupLayouts, &chosen))
        layout = chosen;
    return ok;
}

std::unique_ptr<QPrinter> ScriptedServices::OpenPrinterDialog(const QPageLayout& layout)
{
    ++printerDialogs;
    if (whileDialogOpen)
        whileDialogOpen();
    QString path;
    if (!popFront(printerFiles, &path)) {
        ADD_FAILURE() << "unscripted printer dialog";
        return nullptr;
    }
    if (path.isEmpty())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    if (layout.isValid())
        printer->setPageLayout(layout);
    return printer;
}

bool ScriptedServices::ChooseItem(const QString& title, const QStringList&, int* chosen)
{
    int c = -1;
    if (!popFront(choices, &c))
        ADD_FAILURE() << "unscripted choice " << title.toStdString();
    if (c < 0)
        return false;
    *chosen = c;
    return true;
}

bool ScriptedServices::ChooseCompression(const QStringList& codecs, int* chosen, int* quality)
{
    compressionOffers << codecs;
    Compression c{-1, 0};
    if (!popFront(compressions, &c))
        ADD_FAILURE() << "unscripted compression dialog";
    if (c.codec < 0)
        return false;
    *chosen = c.codec;
    *quality = c.quality;
    return true;
}

void ScriptedServices::ShowURL(const QString& url)
{
    urls << url;
}

void ScriptedServices::PlayNote(int, int, int)
{
    ++notes;
}

void ScriptedServices::Quit(int code)
{
    quitCode = code;
}

void ScriptedServices::reset()
{
    *this = ScriptedServices();
    // The windows' status lines tell what the last command did: a reset script starts
    // with them empty, so what they say next is the next command's.
    StatusLines::clear();
}

ScriptedServices& scripted()
{
    auto* s = dynamic_cast<ScriptedServices*>(&services());
    if (!s) {
        installServices(std::make_unique<ScriptedServices>());
        s = static_cast<ScriptedServices*>(&services());
    }
    return *s;
}

std::function<int(QDialog&)> typeAndAccept(const QString& text)
{
    return [text](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>();
        EXPECT_NE(edit, nullptr) << "dialog has no edit field";
        if (edit)
            edit->setText(text);
        return int(QDialog::Accepted);
    };
}

std::function<int(QDialog&)> cancelDialog()
{
    return [](QDialog&) { return int(QDialog::Rejected); };
}

std::function<int(QDialog&)> inspectDialog(std::function<void(QDialog&)> check, std::function<int(QDialog&)> then)
{
    return [check, then](QDialog& d) {
        check(d);
        return then(d);
    };
}
