// The one-instance accessor of the windows, the application object and the menu bar.
#include "platform/singleton.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_log;

class Opened : public SingleInstance<Opened> {
    friend SingleInstance<Opened>;

public:
    ~Opened() { g_log += "~Opened "; }
    void Event_Open()
    {
        ++opens;
        // The open handler may reach the instance it belongs to.
        sawItself = &Opened::instance() == this;
        g_log += "Opened ";
    }
    int opens = 0;
    bool sawItself = false;

protected:
    Opened() = default;
};

class Plain : public SingleInstance<Plain, OnFirstUse::Construct> {
    friend SingleInstance<Plain, OnFirstUse::Construct>;

public:
    ~Plain() { g_log += "~Plain "; }

protected:
    Plain() { g_log += "Plain "; }
};

} // namespace

TEST(SingleInstance, MadeOnceOnFirstUseWithItsOpenHandlerRunOnce)
{
    SingleInstances::destroyAll();
    g_log.clear();
    EXPECT_FALSE(Opened::exists());
    Opened& first = Opened::instance();
    EXPECT_EQ(&Opened::instance(), &first);
    EXPECT_TRUE(Opened::exists());
    EXPECT_EQ(first.opens, 1);
    EXPECT_TRUE(first.sawItself);
    Plain::instance();
    EXPECT_EQ(g_log, "Opened Plain ");
}

TEST(SingleInstance, DeletedInstancesAreForgottenAndMadeAfreshNewestFirst)
{
    SingleInstances::destroyAll();
    Opened* first = &Opened::instance();
    Plain::instance();
    g_log.clear();

    SingleInstances::destroyAll();
    EXPECT_EQ(g_log, "~Plain ~Opened ");
    EXPECT_FALSE(Opened::exists());
    EXPECT_FALSE(Plain::exists());

    // Deleting the object itself (a window closed for good) forgets it as well, and
    // destroyAll then leaves it alone.
    Opened* again = &Opened::instance();
    EXPECT_EQ(again->opens, 1);
    delete again;
    EXPECT_FALSE(Opened::exists());
    g_log.clear();
    SingleInstances::destroyAll();
    EXPECT_EQ(g_log, "");
    (void)first;
}
