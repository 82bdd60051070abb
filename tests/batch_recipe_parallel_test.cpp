// The README's recipe for GNU parallel on one machine, run as written.
#include "batch_recipes_fixture.h"

TEST_F(BatchRecipes, GnuParallelOnOneMachine)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        << "GNU parallel is not installed (./dev installs it)";
    const QString work = workFolder(QStringLiteral("parallel"));
    const Ran r = bash(work, block(QStringLiteral("parallel -S :")));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    expectPlainOutputs(work + QStringLiteral("/results"));
    ASSERT_NO_FATAL_FAILURE(expectGatheredSummary(work));
}
