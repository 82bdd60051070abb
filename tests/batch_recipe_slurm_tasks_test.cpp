// The README's Slurm recipe of one video per array task, run as written.
#include "batch_recipes_fixture.h"

TEST_F(BatchRecipes, SlurmArrayOfOneVideoPerTask)
{
    const QString work = workFolder(QStringLiteral("slurm-one"));
    // The list and the submission as shown; sbatch only notes what it was given.
    const Ran submitted =
        bash(work, QStringLiteral("sbatch() { printf '%s\\n' \"$@\" > submitted.txt; }\n") + block(QStringLiteral("sbatch --array")));
    ASSERT_EQ(submitted.status, 0) << submitted.err.toStdString();
    const QStringList args = QString::fromUtf8(fileBytes(work + QStringLiteral("/submitted.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2);
    const QRegularExpressionMatch array = QRegularExpression(QStringLiteral("^--array=0-(\\d+)%(\\d+)$")).match(args[0]);
    ASSERT_TRUE(array.hasMatch()) << args[0].toStdString();
    EXPECT_EQ(array.captured(1).toInt(), kVideos - 1);
    EXPECT_EQ(args[1], QStringLiteral("track-one.sh"));
    EXPECT_EQ(fileBytes(work + QStringLiteral("/videos.txt")).count('\n'), kVideos);

    const QString script = block(QStringLiteral("\"${all[SLURM_ARRAY_TASK_ID]}\""));
    for (int task = 0; task <= array.captured(1).toInt(); ++task) {
        const Ran r = bash(work, script,
                           {QStringLiteral("SLURM_ARRAY_TASK_ID=%1").arg(task), QStringLiteral("SLURM_CPUS_PER_TASK=") + cpusPerTask(script)});
        EXPECT_EQ(r.status, 0) << "task " << task << ": " << r.err.toStdString();
    }
    expectPlainOutputs(work + QStringLiteral("/results"));
    ASSERT_NO_FATAL_FAILURE(expectGatheredSummary(work));
}
