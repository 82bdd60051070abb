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
    // The range must start at 0 and carry a %N limit; with kVideos of 12 the upper bound must be
    // 11, since the task ids count from 0.
    const QRegularExpressionMatch array = QRegularExpression(QStringLiteral("^--array=0-(\\d+)%(\\d+)$")).match(args[0]);
    ASSERT_TRUE(array.hasMatch()) << args[0].toStdString();
    EXPECT_EQ(array.captured(1).toInt(), kVideos - 1);
    EXPECT_EQ(args[1], QStringLiteral("track-one.sh"));
    // The recipe's own list must hold one line per video, so its newline count equals the number
    // of videos.
    EXPECT_EQ(fileBytes(work + QStringLiteral("/videos.txt")).count('\n'), kVideos);

    // This is the task script: the block that picks its video from the array `all` by
    // SLURM_ARRAY_TASK_ID. Each pass of the loop stands in for one array task, with the CPU count
    // read from the script's #SBATCH line as Slurm would export it.
    const QString script = block(QStringLiteral("\"${all[SLURM_ARRAY_TASK_ID]}\""));
    // The bound is inclusive, as in a Slurm range, so 0 to 11 runs all twelve tasks.
    for (int task = 0; task <= array.captured(1).toInt(); ++task) {
        const Ran r = bash(work, script,
                           {QStringLiteral("SLURM_ARRAY_TASK_ID=%1").arg(task), QStringLiteral("SLURM_CPUS_PER_TASK=") + cpusPerTask(script)});
        EXPECT_EQ(r.status, 0) << "task " << task << ": " << r.err.toStdString();
    }
    expectPlainOutputs(work + QStringLiteral("/results"));
    // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT failing inside the helper returns only
    // from the helper, not from this test.
    ASSERT_NO_FATAL_FAILURE(expectGatheredSummary(work));
}

// The README's merge of the videos' tables: one table, each row led by its video's name,
// the summaries left out.
TEST_F(BatchRecipes, TablesMergeIntoOneWithAVideoColumn)
{
    const QString work = workFolder(QStringLiteral("tables"));
    QProcess p;
    p.setWorkingDirectory(work);
    // Only two of the videos are tracked with --table, giving results/clip02.csv and
    // results/clip10.csv beside the summaries.
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("setup.dot"), QStringLiteral("videos/clip02.mp4"),
                                          QStringLiteral("videos/clip10.mp4"), QStringLiteral("--out"), QStringLiteral("results"),
                                          QStringLiteral("--table")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const Ran r = bash(work, block(QStringLiteral("print \"video,\"")));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The tables end their lines with CRLF, and SkipEmptyParts drops the empty piece after the
    // last one.
    const QStringList merged = QString::fromUtf8(fileBytes(work + QStringLiteral("/tables.csv"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList expected;
    for (const char* name : {"clip02", "clip10"}) {
        QStringList table = QString::fromUtf8(fileBytes(work + QStringLiteral("/results/%1.csv").arg(QLatin1String(name))))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GT(table.size(), 1) << name;
        // Only the first table's header is kept, led by "video,". Every later header is skipped
        // because rows start at 1, so a row "1,..." of clip10 becomes "clip10,1,...".
        if (expected.isEmpty())
            expected << QStringLiteral("video,") + table.first();
        for (qsizetype i = 1; i < table.size(); ++i)
            expected << QLatin1String(name) + QLatin1Char(',') + table[i];
    }
    EXPECT_EQ(merged, expected);
}

// The same merge of a set-up of several kinds: a table per kind, each row led by its
// video's name; tables whose columns differ are not merged under one header.
TEST_F(BatchRecipes, TablesOfSeveralKindsMergeOnePerKind)
{
    const QString work = workFolder(QStringLiteral("tables-kinds"));
    // Each call opens the file WriteOnly and so replaces any earlier contents, which lets the test
    // rewrite a table further down.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(work + QStringLiteral("/results/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The kind sits between the video's name and .csv, so rat01.dot.csv is video rat01, kind dot.
    write(QStringLiteral("rat01.dot.csv"), "frame,time_s,dot,x_px\r\n1,0.0,1,5\r\n");
    write(QStringLiteral("rat02.dot.csv"), "frame,time_s,dot,x_px\r\n1,0.0,1,7\r\n");
    write(QStringLiteral("rat01.led.csv"), "frame,time_s,count\r\n1,0.0,40\r\n");
    write(QStringLiteral("rat02.led.csv"), "frame,time_s,count\r\n1,0.0,41\r\n");
    // This file holds only a header, and no merged table may take it in.
    write(QStringLiteral("summary.csv"), "video,setup,status\r\n");
    const QString merge = block(QStringLiteral("print \"video,\""));
    Ran r = bash(work, merge);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(work + QStringLiteral("/tables.csv")));
    EXPECT_EQ(fileBytes(work + QStringLiteral("/tables-dot.csv")),
              "video,frame,time_s,dot,x_px\r\nrat01,1,0.0,1,5\r\nrat02,1,0.0,1,7\r\n");
    EXPECT_EQ(fileBytes(work + QStringLiteral("/tables-led.csv")),
              "video,frame,time_s,count\r\nrat01,1,0.0,40\r\nrat02,1,0.0,41\r\n");

    // rat02's dot table gains a y_px column, so its header no longer equals rat01's; the merge
    // must then exit non-zero and name that file.
    write(QStringLiteral("rat02.dot.csv"), "frame,time_s,dot,x_px,y_px\r\n1,0.0,1,7,8\r\n");
    r = bash(work, merge);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("rat02.dot.csv: its columns are not those of the first table"))) << r.err.toStdString();
}
