// The about box: its texts, and Return closing it.
#include "app/aboutbox.h"
#include "app/app.h"
#include "platform/menuitems.h"
#include "support/scripted_services.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What the scripted answer records of the box. A field stays at its default when its child is not
// found under that object name, so a renamed label shows up as a failed comparison rather than a
// crash.
struct Seen {
    QString title, name, version, contact, button;
    QSize size;
    bool modal = false;
    bool defaultButton = false;
    QRgb nameColour = 0;
    bool closedByReturn = false;
};

// Reads the box as shown, then presses Return on it.
std::function<int(QDialog&)> readAndPressReturn(Seen* seen)
{
    // The answer runs inside trigger(), while the `seen` of the current loop pass still lives, so
    // keeping the raw pointer is enough.
    return [seen](QDialog& d) {
        seen->title = d.windowTitle();
        seen->size = d.size();
        seen->modal = d.isModal();
        if (auto* l = d.findChild<QLabel*>("StaticText2")) {
            seen->name = l->text();
            seen->nameColour = l->palette().color(QPalette::WindowText).rgb();
        }
        if (auto* l = d.findChild<QLabel*>("StaticText3"))
            seen->version = l->text();
        if (auto* l = d.findChild<QLabel*>("StaticText1"))
            seen->contact = l->text();
        if (auto* b = d.findChild<QPushButton*>("PushButton1")) {
            seen->button = b->text();
            seen->defaultButton = b->isDefault();
        }
        QTest::keyClick(&d, Qt::Key_Return);
        // Return must reach the default button: the box counts as closed only when it is both
        // hidden and Accepted, not merely hidden.
        seen->closedByReturn = d.isHidden() && d.result() == QDialog::Accepted;
        return d.result();
    };
}

} // namespace

TEST(AppAbout, ShowsItsTextsAndReturnClosesIt)
{
    scripted().reset();
    App::instance();
    // The box is shown twice, so a second showing must carry the same texts, size and default
    // button as the first.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        Seen seen;
        scripted().modalAnswers.push_back(readAndPressReturn(&seen));
        MenuItems::HelpaboutTolvane()->trigger();
        // The queued answer is used up only when the box was run as a modal dialog; an empty queue
        // is the proof it was shown.
        ASSERT_TRUE(scripted().modalAnswers.empty()) << "the box was shown";
        EXPECT_EQ(seen.title, "About Tolvane");
        EXPECT_EQ(seen.size, QSize(255, 339));
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.name, "Tolvane ");
        EXPECT_EQ(seen.nameColour, qRgb(237, 24, 30));
        EXPECT_EQ(seen.version, "v 3.0\n\nMarch 2010");
        EXPECT_FALSE(seen.contact.isEmpty());
        EXPECT_EQ(seen.button, "OK");
        EXPECT_TRUE(seen.defaultButton);
        EXPECT_TRUE(seen.closedByReturn);
    }
}

TEST(AppAbout, OkClosesIt)
{
    scripted().reset();
    bool closed = false;
    scripted().modalAnswers.push_back([&closed](QDialog& d) {
        // A click on OK, against Return in the case above: both ways must accept.
        d.findChild<QPushButton*>("PushButton1")->click();
        closed = d.isHidden();
        return d.result();
    });
    EXPECT_EQ(AboutBox::Show(), QDialog::Accepted);
    EXPECT_TRUE(closed);
}
