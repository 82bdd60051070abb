// Every test executable runs inside a QApplication (offscreen under CTest), so widget
// and image code can be exercised directly.
#include "platform/keys.h"
#include "platform/services.h"
#include "support/scripted_services.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Keys::install();
    ::testing::InitGoogleTest(&argc, argv);
    // No test may ever open a real dialog: the scripted services fail the test instead.
    installServices(std::make_unique<ScriptedServices>());
    return RUN_ALL_TESTS();
}
