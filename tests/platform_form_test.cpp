// Binding events by control name: a name the table does not have must not pass quietly.
#include "platform/form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<Form> twoButtons()
{
    auto form = std::make_unique<Form>(QStringLiteral("Probe"), 200, 100);
    ControlSpec go;
    go.kind = ControlKind::PushButton;
    go.name = QStringLiteral("PushGo");
    ControlSpec member = go;
    member.name = QStringLiteral("PushRow");
    member.index = 2;
    form->buildControls({go, member});
    return form;
}

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A long run moves its progress bar up to a hundred times; each move is drawn with the
// window, not at once (which flushed the whole window every time).
TEST(FormProgress, ABarIsDrawnWithItsWindowNotAtEachValue)
{
    auto form = std::make_unique<Form>(QStringLiteral("Probe"), 300, 100);
    ControlSpec progress;
    progress.kind = ControlKind::ProgressBar;
    progress.name = QStringLiteral("ProgressBar1");
    progress.width = 256;
    progress.height = 25;
    form->buildControls({progress});
    form->show();
    auto* bar = form->require<QProgressBar>(QStringLiteral("ProgressBar1"));
    QCoreApplication::processEvents();
    PaintCounter painted(bar);
    for (int v = 1; v <= 100; ++v)
        setProgressLater(bar, v);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(painted.count, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.count, 1);
    setProgressLater(bar, 100);   // no move, nothing to draw
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.count, 1);
}

TEST(FormBinding, RequireFindsControlsAndArrayMembers)
{
    auto form = twoButtons();
    EXPECT_EQ(form->require<QPushButton>(QStringLiteral("PushGo")), form->control(QStringLiteral("PushGo")));
    EXPECT_EQ(form->require<QPushButton>(QStringLiteral("PushRow"), 2), form->control(QStringLiteral("PushRow"), 2));
}

TEST(FormBindingDeathTest, RequireStopsAtAMissingOrMistypedControl)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(twoButtons()->require<QPushButton>(QStringLiteral("PushGO")), "Probe: no QPushButton named PushGO");
    EXPECT_DEATH(twoButtons()->require<QPushButton>(QStringLiteral("PushRow"), 3), "named PushRow\\(3\\)");
    EXPECT_DEATH(twoButtons()->require<QCheckBox>(QStringLiteral("PushGo")), "no QCheckBox named PushGo .*QPushButton");
}
