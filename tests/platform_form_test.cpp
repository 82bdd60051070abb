// Binding events by control name: a name the table does not have must not pass quietly.
#include "platform/form.h"

#include <QCheckBox>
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

} // namespace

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
