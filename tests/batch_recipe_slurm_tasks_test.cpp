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

// The README's merge of the videos' tables: one table, each row led by its video's name,
// the summaries left out.
TEST_F(BatchRecipes, TablesMergeIntoOneWithAVideoColumn)
{
    const QString work = workFolder(QStringLiteral("tables"));
    QProcess p;
    p.setWorkingDirectory(work);
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("setup.dot"), QStringLiteral("videos/clip02.mp4"),
                                          QStringLiteral("videos/clip10.mp4"), QStringLiteral("--out"), QStringLiteral("results"),
                                          QStringLiteral("--table")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const Ran r = bash(work, block(QStringLiteral("print \"video,\"")));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList merged = QString::fromUtf8(fileBytes(work + QStringLiteral("/tables.csv"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList expected;
    for (const char* name : {"clip02", "clip10"}) {
        QStringList table = QString::fromUtf8(fileBytes(work + QStringLiteral("/results/%1.csv").arg(QLatin1String(name))))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GT(table.size(), 1) << name;
        if (expected.isEmpty())
            expected << QStringLiteral("video,") + table.first();
        for (qsizetype i = 1; i < table.size(); ++i)
            expected << QLatin1String(name) + QLatin1Char(',') + table[i];
    }
    EXPECT_EQ(merged, expected);
}
