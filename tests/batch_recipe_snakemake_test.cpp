// The README's Snakemake recipe, run as written: a rule of one video, four at once.
#include "batch_recipes_fixture.h"

TEST_F(BatchRecipes, SnakemakeRuleOfOneVideo)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("snakemake")).isEmpty())
        << "Snakemake is not installed (./dev installs it)";
    const QString work = workFolder(QStringLiteral("snakemake"));
    QFile snakefile(work + QStringLiteral("/Snakefile"));
    ASSERT_TRUE(snakefile.open(QIODevice::WriteOnly));
    snakefile.write(block(QStringLiteral("rule track:"), QStringLiteral("python")).toUtf8());
    snakefile.close();
    // Snakemake keeps its state in the folder; its home for caches is the test's.
    const Ran r = bash(work, block(QStringLiteral("snakemake --cores")), {QStringLiteral("HOME=") + work});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    expectPlainOutputs(work + QStringLiteral("/results"));
    ASSERT_NO_FATAL_FAILURE(expectGatheredSummary(work));
    // Each video's record among the rule's outputs vouches for them: a resume keeps them all.
    QProcess p;
    p.setWorkingDirectory(work);
    QStringList videos;
    for (int k = 1; k <= kVideos; ++k)
        videos << QStringLiteral("videos/clip%1.mp4").arg(k, 2, 10, QLatin1Char('0'));
    p.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track"), QStringLiteral("setup.dot")} + videos
                                             + QStringList{QStringLiteral("--out"), QStringLiteral("results"),
                                                           QStringLiteral("--skip-existing"), QStringLiteral("--summary"),
                                                           QStringLiteral("resumed.csv")});
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(fileBytes(work + QStringLiteral("/resumed.csv")).count(",skipped,"), kVideos);
}
