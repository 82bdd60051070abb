// Work beside a free event loop: while the work runs on its own thread the calling
// thread's timers and queued calls are served, and the call returns once the work has
// ended, also when the loop is ended from outside (the program quitting), after asking the
// work to stop.
#include "platform/worker.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Worker, TheEventLoopIsServedWhileTheWorkRunsAndTheCallReturnsWhenItEnds)
{
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    std::thread::id workThread;
    int turns = 0;
    // The work ends only once the event loop has served the timer a few times: it cannot
    // end unless the loop runs beside it.
    QTimer turn;
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (++turns == 5)
            release = true;
    });
    turn.start();
    bool stopAsked = false;
    Worker::RunWithEvents(
        [&] {
            workThread = std::this_thread::get_id();
            while (!release)
                std::this_thread::yield();
            ended = true;
        },
        [&] { stopAsked = true; });
    turn.stop();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(stopAsked);
    EXPECT_GE(turns, 5);
    EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(Worker, ALoopEndedFromOutsideAsksTheWorkToStopAndWaitsForIt)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // As the program's quit does: every running loop is told to exit.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    Worker::RunWithEvents(
        [&] {
            while (!stop)
                std::this_thread::yield();
            ended = true;
        },
        [&] { stop = true; });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stop);
    // The quit told every loop to end, and would end the next at once: the program's own
    // loop, run and ended once, clears that for the cases after this one.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
