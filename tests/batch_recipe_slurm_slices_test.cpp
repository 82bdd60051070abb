// The README's Slurm recipe of a slice of the videos per array task, run as written.
#include "batch_recipes_fixture.h"

TEST_F(BatchRecipes, SlurmArrayOfSlices)
{
    const QString script = block(QStringLiteral("first=$(("));
    ASSERT_TRUE(script.contains(QStringLiteral("#SBATCH --array=0-%1\n").arg(kTasks - 1)));
    // Twelve videos over ten tasks, and four over ten, where six tasks get none.
    for (const int videos : {kVideos, 4}) {
        SCOPED_TRACE(videos);
        const QString work = workFolder(QStringLiteral("slurm-slices-%1").arg(videos));
        // The list, and the summaries of an earlier run removed; the array is this script.
        const Ran listed = bash(work, block(QStringLiteral("sbatch --array")).section(QLatin1Char('\n'), 0, 1));
        ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
        QStringList list = QString::fromUtf8(fileBytes(work + QStringLiteral("/videos.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(list.size(), kVideos);
        list = list.mid(0, videos);
        QFile f(work + QStringLiteral("/videos.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((list.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.close();
        for (int task = 0; task < kTasks; ++task) {
            const Ran r = bash(work, script,
                               {QStringLiteral("SLURM_ARRAY_TASK_ID=%1").arg(task), QStringLiteral("SLURM_CPUS_PER_TASK=") + cpusPerTask(script)});
            EXPECT_EQ(r.status, 0) << "task " << task << ": " << r.err.toStdString();
        }
        expectPlainOutputs(work + QStringLiteral("/results"), videos);
        EXPECT_EQ(QDir(work + QStringLiteral("/results")).entryList({QStringLiteral("*.dot")}).size(), videos);
        ASSERT_NO_FATAL_FAILURE(expectGatheredSummary(work, videos));
    }
}
