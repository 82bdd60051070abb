// The main of the test programs of the layers below the windows (store, analyses, data
// files, numbers, drawing, movies): pictures and text need a QGuiApplication, nothing
// here may need a widget or a dialog. Each suite starts from the store at its zero
// values, whatever ran before it.
#include "state/init.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class FreshStore : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override { Init::ResetToZero(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStore);
    return RUN_ALL_TESTS();
}
