// The main of the test programs that build windows or widgets: a QApplication (offscreen
// under CTest), so widget and image code can be exercised directly, with the scripted
// dialog services. The layers below the windows have their own main (test_main_core.cpp).
#include "platform/keys.h"
#include "platform/services.h"
#include "platform/singleton.h"
#include "support/fresh_start.h"
#include "support/scripted_services.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// CTest runs a whole program in one process, in a shuffled order: each suite meets the
// program as freshly started (no window, application object or menu bar yet, the store
// at its zero values, nothing scripted), whatever ran before it. The tests of one suite
// stay together; keeping them apart from each other is the fixture's work.
class FreshSuites : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override { startProgramAfresh(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { SingleInstances::destroyAll(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Keys::install();
    ::testing::InitGoogleTest(&argc, argv);
    // No test may ever open a real dialog: the scripted services fail the test instead.
    installServices(std::make_unique<ScriptedServices>());
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSuites);
    return RUN_ALL_TESTS();
}
