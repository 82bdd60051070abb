// The main and tracking windows as a new user sees them, drawn offscreen at the size
// they open with: every caption fits its control in the font it is drawn in, every tab of
// a tab panel is in view, and thumbnails with nothing drawn on them show the window's
// background rather than white blocks.
#include "app/app.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/menuitems.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// Where the style draws a control's caption, and the caption; a null rect for controls
// without one.
QRect captionRoom(const QWidget* w, QString* text)
{
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        *text = l->text();
        return l->contentsRect();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = *text = b->text();
        QStyle::SubElement room = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b))
            room = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            room = QStyle::SE_RadioButtonContents;
        else if (const auto* p = qobject_cast<const QPushButton*>(b); p && p->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        return b->style()->subElementRect(room, &opt, b);
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.currentText = *text = c->currentText();
        return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    }
    return QRect();
}

// "Name: caption (needs n, has m)" for every shown caption of the form that its control
// cuts off: wider than the room (taller, for a label that wraps its lines).
QStringList clippedCaptions(Form& form)
{
    // Drawing the window is what a user sees; it is also when a caption's font is chosen.
    form.grab();
    QStringList clipped;
    for (QWidget* w : form.content()->findChildren<QWidget*>()) {
        QString text;
        const QRect room = captionRoom(w, &text);
        if (room.isNull() || text.isEmpty() || !w->isVisibleTo(&form))
            continue;
        const QFontMetrics fm = w->fontMetrics();
        const auto* label = qobject_cast<const QLabel*>(w);
        if (label && label->wordWrap()) {
            const QRect used = fm.boundingRect(QRect(0, 0, room.width(), INT_MAX), Qt::TextWordWrap, text);
            if (used.width() > room.width() || used.height() > room.height())
                clipped << QStringLiteral("%1: \"%2\" (needs %3 x %4, has %5 x %6)")
                               .arg(w->objectName(), text)
                               .arg(used.width())
                               .arg(used.height())
                               .arg(room.width())
                               .arg(room.height());
        } else if (fm.horizontalAdvance(text) > room.width()) {
            clipped << QStringLiteral("%1: \"%2\" (needs %3, has %4)")
                           .arg(w->objectName(), text)
                           .arg(fm.horizontalAdvance(text))
                           .arg(room.width());
        }
    }
    return clipped;
}

// Tabs of the form's tab panels that do not lie wholly inside their panel, and panels
// that show scroll arrows.
QStringList hiddenTabs(Form& form)
{
    form.grab();
    QStringList hidden;
    for (TabPanel* panel : form.content()->findChildren<TabPanel*>()) {
        QTabBar* bar = panel->tabBar();
        const QRect inside(0, 0, panel->width(), bar->height());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            const QFontMetrics fm = bar->fontMetrics();
            if (!inside.contains(tab) || fm.horizontalAdvance(bar->tabText(i)) > tab.width())
                hidden << panel->objectName() + QStringLiteral(": ") + bar->tabText(i);
        }
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            if (arrow->isVisibleTo(bar))
                hidden << panel->objectName() + QStringLiteral(": scroll arrows");
    }
    return hidden;
}

class WindowsDrawn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QString error;
        // Small, so the frame canvas leaves the thumbnails beneath it uncovered.
        ASSERT_TRUE(TestClips::makeClip(clip(), MovieCodec::MotionJpeg, 25.0, 5,
                                        [](int k) { return TestClips::indexPattern(k, 160, 120); }, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString clip() { return dir->filePath(QStringLiteral("first look.avi")); }

    void SetUp() override
    {
        scripted().reset();
        App::instance();
        main = &MainWindow::instance();
        ASSERT_TRUE(main->OpenVideo(clip()));
        main->show();
        MenuItems::MenuTrackingWindow()->trigger();
        tracking = &TrackingWindow::instance();
        ASSERT_TRUE(tracking->isVisible());
    }
    void TearDown() override
    {
        main->CalibPictAvailable = false;
        tracking->hide();
        main->hide();
        Init::InitTolvane();
    }

    // Runs check after each of the states that change a caption of the windows.
    void inEveryState(const std::function<void(Form&, const QString&)>& check)
    {
        // The information bars with the widest values a user meets.
        Init::FrameSizeX = 1920;
        Init::FrameSizeY = 1080;
        Init::CalibFrameSizeX = 4032;
        Init::CalibFrameSizeY = 3024;
        Init::Zoom = 1.25;
        Init::TotalNrFrames = 9000;
        Init::MovieDuration = 1501.5;
        Init::SetFrameRate(29.97);
        main->CalibPictAvailable = true;
        main->UpdateInfoBar();
        tracking->UpdateInfoBar();

        auto* mainTabs = main->get<TabPanel>(QStringLiteral("TabPanel1"));
        for (int page = 0; page < mainTabs->pageCount(); ++page) {
            mainTabs->setValue(page);
            check(*main, QStringLiteral("main window, page %1").arg(page + 1));
        }

        auto* tabs = tracking->get<TabPanel>(QStringLiteral("TabPanel1"));
        auto* dotsOrAreas = tracking->get<QComboBox>(QStringLiteral("PopupMenu1"));
        auto* borderType = tracking->get<QComboBox>(QStringLiteral("PopupBorderType"));
        for (int page = 0; page < tabs->pageCount(); ++page) {
            tabs->setValue(page);
            check(*tracking, QStringLiteral("tracking window, page %1").arg(page + 1));
        }
        tabs->setValue(0);
        for (int type = 0; type < dotsOrAreas->count(); ++type) {
            dotsOrAreas->setCurrentIndex(type);
            check(*tracking, QStringLiteral("tracking window, %1").arg(dotsOrAreas->currentText().trimmed()));
        }
        tabs->setValue(1);
        for (int type = 0; type < borderType->count(); ++type) {
            borderType->setCurrentIndex(type);
            check(*tracking, QStringLiteral("tracking window, %1").arg(borderType->currentText().trimmed()));
        }
        borderType->setCurrentIndex(0);
        dotsOrAreas->setCurrentIndex(0);
    }

    static QTemporaryDir* dir;
    MainWindow* main = nullptr;
    TrackingWindow* tracking = nullptr;
};

QTemporaryDir* WindowsDrawn::dir = nullptr;

} // namespace

TEST_F(WindowsDrawn, EveryCaptionFitsItsControl)
{
    inEveryState([](Form& form, const QString& state) {
        const QStringList clipped = clippedCaptions(form);
        EXPECT_TRUE(clipped.isEmpty()) << state.toStdString() << ":\n" << clipped.join('\n').toStdString();
    });
}

TEST_F(WindowsDrawn, EveryTabIsInView)
{
    inEveryState([](Form& form, const QString& state) {
        const QStringList hidden = hiddenTabs(form);
        EXPECT_TRUE(hidden.isEmpty()) << state.toStdString() << ":\n" << hidden.join('\n').toStdString();
    });
}

TEST_F(WindowsDrawn, EmptyThumbnailsShowTheWindowBackground)
{
    const QImage shot = tracking->grab().toImage();
    const QRgb background = tracking->content()->palette().color(QPalette::Window).rgb();
    Canvas* frame = tracking->trackingCanvas();
    const QRect frameRect(frame->mapTo(tracking, QPoint(0, 0)), frame->size());
    int thumbnails = 0;
    for (Canvas* canvas : tracking->content()->findChildren<Canvas*>()) {
        const QString name = canvas->objectName();
        if (!name.startsWith(QLatin1String("CorrCanvas")) && name != QLatin1String("NewBlockcanvas"))
            continue;
        const QRect r = QRect(canvas->mapTo(tracking, QPoint(0, 0)), canvas->size()).intersected(shot.rect());
        int seen = 0;
        QString first;
        for (int y = r.top(); y <= r.bottom() && first.isEmpty(); ++y)
            for (int x = r.left(); x <= r.right() && first.isEmpty(); ++x) {
                if (frameRect.contains(x, y))
                    continue;
                ++seen;
                const QColor p = shot.pixelColor(x, y);
                if (p.rgb() != background)
                    first = QStringLiteral("%1 at %2, %3 is %4").arg(name).arg(x).arg(y).arg(p.name());
            }
        thumbnails += seen > 0;
        EXPECT_TRUE(first.isEmpty()) << first.toStdString();
    }
    // The stacked area thumbnails lie below a small frame: most of them are in view.
    EXPECT_GE(thumbnails, 10);
}
