// The dot-pair and chain list files: good lists are read as written; every bad one is
// refused with a message naming the file, and leaves the store as it was.
#include "dottraces/dot_lists.h"
#include "dottraces/dotwindow.h"
#include "state/init.h"
#include "support/scripted_services.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(DotLists, GoodListsReadAsWritten)
{
    QString problem;
    // Three pairs; a third field and lines after the list are ignored; any line end.
    auto pairs = DotLists::ParsePairList("3\r\n1\t2\r\n2\t3\t8\r\n1\t3\r\nnot read\r\n", 5, &problem);
    ASSERT_TRUE(pairs) << problem.toStdString();
    ASSERT_EQ(pairs->pairs.size(), 3u);
    EXPECT_EQ(pairs->pairs[0], (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(pairs->pairs[1], (std::array<int32_t, 2>{2, 3}));
    EXPECT_EQ(pairs->pairs[2], (std::array<int32_t, 2>{1, 3}));
    pairs = DotLists::ParsePairList("\xEF\xBB\xBF" "1\r4 \t 5\r", 5, &problem);
    ASSERT_TRUE(pairs) << problem.toStdString();
    EXPECT_EQ(pairs->pairs[0], (std::array<int32_t, 2>{4, 5}));
    pairs = DotLists::ParsePairList("0\n", 0, &problem);
    ASSERT_TRUE(pairs);
    EXPECT_TRUE(pairs->pairs.empty());

    // Three links have four members; a fifth line is not read.
    auto chain = DotLists::ParseChainList("3\n4\n7\n9\n12\nxx\n", 12, &problem);
    ASSERT_TRUE(chain) << problem.toStdString();
    EXPECT_EQ(chain->links(), 3);
    EXPECT_EQ(chain->members, (std::vector<int32_t>{4, 7, 9, 12}));
    chain = DotLists::ParseChainList("0\n6", 6, &problem);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->links(), 0);
}

TEST(DotLists, BadListsAreRefusedWithTheirLine)
{
    struct Case { bool chain; const char* text; const char* says; } cases[] = {
        {false, "", "line 1 (the number of pairs) is missing"},
        {false, "3\n1\t2\n2\t3\n", "line 4 (a pair of dots) is missing"},
        {false, "51\n", "announces 51 pairs, but a list holds 0 to 50"},
        {false, "-1\n", "announces -1 pairs"},
        {false, "two\n1\t2\n", "line 1 holds \"two\" where the number of pairs belongs"},
        {false, "1.5\n1\t2\n", "line 1 holds \"1.5\""},
        {false, "\n1\t2\n", "line 1 holds no number where the number of pairs belongs"},
        {false, "1\n1\t6\n", "line 2 names dot 6, but the tracked dots are 1 to 5"},
        {false, "1\n0\t2\n", "line 2 names dot 0"},
        {false, "1\n3\n", "line 2 holds one dot number where a pair"},
        {false, "1\n1\tb\n", "line 2 holds \"b\" where a dot number belongs"},
        {false, "1\n1 2\n", "line 2 holds \"1 2\""},
        {true, "2\n1\n2\n", "line 4 (a member of the chain) is missing"},
        {true, "50\n", "announces 50 links, but a list holds 0 to 49"},
        {true, "1\n1\nfive\n", "line 3 holds \"five\""},
        {true, "1\n1\n9\n", "names dot 9"},
    };
    for (const Case& c : cases) {
        QString problem;
        const bool read = c.chain ? DotLists::ParseChainList(c.text, 5, &problem).has_value()
                                  : DotLists::ParsePairList(c.text, 5, &problem).has_value();
        EXPECT_FALSE(read) << c.text;
        EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << c.text << " -> " << problem.toStdString();
    }
    QString problem;
    EXPECT_FALSE(DotLists::ParsePairList("1\n1\t2\n", 0, &problem));
    EXPECT_TRUE(problem.contains("no dots are tracked")) << problem.toStdString();
}

class DotListCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        ASSERT_TRUE(dir.isValid());
        Init::DotType = 1;
        Init::NumberOfDots = 5;
        Init::DotList.clearAll();
        Init::ChainBuf.clearAll();
        Init::NrDotpairs = 0;
        Init::DotListAvailable = false;
        Init::ChainListAvailable = false;
        Init::ChainName.clear();
        DotWindow::instance().DotListName.clear();
    }
    void TearDown() override
    {
        Init::NumberOfDots = 0;
        Init::DotList.clearAll();
        Init::ChainBuf.clearAll();
        Init::NrDotpairs = 0;
        Init::DotListAvailable = false;
        Init::ChainListAvailable = false;
    }
    QTemporaryDir dir;
};

TEST_F(DotListCommands, AGoodPairListReachesTheStoreAndABadOneChangesNothing)
{
    scripted().openFiles.push_back(writeFile(dir, "pairs.txt", "2\n1\t2\n4\t5\n"));
    DotWindow::instance().ReadDotList();
    EXPECT_TRUE(Init::DotListAvailable);
    EXPECT_EQ(Init::NrDotpairs, 2);
    EXPECT_EQ(Init::DotList(2, 1), 4);
    EXPECT_EQ(Init::DotList(2, 2), 5);
    EXPECT_EQ(DotWindow::instance().DotListName, "pairs.txt");
    EXPECT_TRUE(scripted().messages.isEmpty());
    EXPECT_EQ(scripted().openFilters.value(0), "text/plain");

    const char* bad[] = {"3\n1\t2\n", "60\n", "1\n1\t9\n", "1\nx\ty\n"};
    for (const char* text : bad) {
        scripted().reset();
        scripted().openFiles.push_back(writeFile(dir, "bad.txt", text));
        DotWindow::instance().ReadDotList();
        ASSERT_EQ(scripted().messages.size(), 1) << text;
        EXPECT_TRUE(scripted().messages[0].contains("\"bad.txt\"")) << scripted().messages[0].toStdString();
        EXPECT_TRUE(scripted().messages[0].contains("Nothing was changed"));
        EXPECT_TRUE(Init::DotListAvailable) << text;
        EXPECT_EQ(Init::NrDotpairs, 2) << text;
        EXPECT_EQ(Init::DotList(1, 1), 1);
        EXPECT_EQ(Init::DotList(2, 2), 5);
        EXPECT_EQ(Init::DotList(3, 1), 0);
        EXPECT_EQ(DotWindow::instance().DotListName, "pairs.txt");
    }

    // A file that cannot be opened says so and changes nothing either.
    scripted().reset();
    scripted().openFiles.push_back(dir.filePath("missing.txt"));
    DotWindow::instance().ReadDotList();
    EXPECT_EQ(scripted().messages.size(), 1);
    EXPECT_TRUE(Init::DotListAvailable);

    // Cancelling gives up the list but keeps its entries.
    scripted().reset();
    scripted().openFiles.push_back(QString());
    DotWindow::instance().ReadDotList();
    EXPECT_FALSE(Init::DotListAvailable);
    EXPECT_EQ(Init::NrDotpairs, 2);
    EXPECT_TRUE(scripted().messages.isEmpty());
}

TEST_F(DotListCommands, AChainListNamesItsLinksAndAreasCountAsDots)
{
    scripted().openFiles.push_back(writeFile(dir, "chain.txt", "2\n1\n3\n5\n"));
    DotWindow::instance().ReadChainList();
    EXPECT_TRUE(Init::ChainListAvailable);
    EXPECT_EQ(Init::ChainBuf(0), 2);
    EXPECT_EQ(Init::ChainBuf(3), 5);
    EXPECT_EQ(Init::ChainName, "chain.txt");

    scripted().openFiles.push_back(writeFile(dir, "long.txt", "49\n1\n"));
    DotWindow::instance().ReadChainList();
    EXPECT_EQ(scripted().messages.size(), 1);
    EXPECT_EQ(Init::ChainBuf(0), 2);
    EXPECT_EQ(Init::ChainBuf(2), 3);
    EXPECT_EQ(Init::ChainName, "chain.txt");
    EXPECT_TRUE(Init::ChainListAvailable);

    // With areas tracked the list names areas: the area count is the limit.
    Init::DotType = 2;
    Init::TotalNrCorrAreas = 2;
    scripted().reset();
    scripted().openFiles.push_back(writeFile(dir, "areas.txt", "1\n1\n3\n"));
    DotWindow::instance().ReadChainList();
    EXPECT_EQ(scripted().messages.size(), 1);
    scripted().reset();
    scripted().openFiles.push_back(writeFile(dir, "areas.txt", "1\n1\n2\n"));
    DotWindow::instance().ReadChainList();
    EXPECT_TRUE(scripted().messages.isEmpty());
    EXPECT_EQ(Init::ChainBuf(2), 2);
    Init::DotType = 1;
    Init::TotalNrCorrAreas = 0;

    scripted().reset();
    scripted().openFiles.push_back(QString());
    DotWindow::instance().ReadChainList();
    EXPECT_FALSE(Init::ChainListAvailable);
    EXPECT_EQ(Init::ChainName, "areas.txt");
}
