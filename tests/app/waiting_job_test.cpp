// The waiting jobs: work off the main thread, its steps on the main thread inside the job's
// waiting window, the window closed by the job's end, and the window of a newer job kept from
// the steps of an older one.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "waiting_job.h"

namespace {

class WaitingJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(640, 480);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    QWidget host;
    QObject owner;
};

TEST_F(WaitingJobsTest, StepsRunOnTheMainThreadUnderTheWindowAndTheJobsEndClosesIt) {
    WaitingJobs jobs(&owner);
    QThread *const main = QThread::currentThread();
    bool workOffMain = false;
    std::vector<int> steps;
    bool allUnderTheWindow = true;
    jobs.run(&host, QStringLiteral("Working"), [&](const WaitingJob &job) {
        workOffMain = QThread::currentThread() != main;
        for (int step = 1; step <= 3; ++step)
            job.post([&, step] {
                steps.push_back(step);
                MMWaitingWindowController *window = jobs.window();
                allUnderTheWindow = allUnderTheWindow && QThread::currentThread() == main &&
                                    window && window->isAnimating() &&
                                    window->window()->isVisible() &&
                                    window->waitingDescriptor() == QStringLiteral("Working");
            });
    });
    EXPECT_TRUE(workOffMain);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allUnderTheWindow);
    EXPECT_FALSE(jobs.window());
}

TEST_F(WaitingJobsTest, AStepOfAnOlderJobLeavesTheNewerJobsWindowUp) {
    WaitingJobs jobs(&owner);
    std::optional<WaitingJob> older;
    jobs.run(&host, {}, [&](const WaitingJob &job) { older = job; });
    ASSERT_TRUE(older);
    bool newerStayedUp = false;
    jobs.run(&host, {}, [&](const WaitingJob &job) {
        EXPECT_GT(job.number(), older->number());
        job.post([&] {
            older->close();
            newerStayedUp = jobs.window() && jobs.window()->isAnimating();
        });
    });
    EXPECT_TRUE(newerStayedUp);
    EXPECT_FALSE(jobs.window());
}

TEST_F(WaitingJobsTest, StepsSentAfterTheJobsHaveGoneDoNotRun) {
    auto jobs = std::make_unique<WaitingJobs>(&owner);
    std::optional<WaitingJob> job;
    jobs->run(&host, {}, [&](const WaitingJob &running) { job = running; });
    ASSERT_TRUE(job);
    jobs.reset();
    bool ran = false;
    job->post([&] { ran = true; });
    job->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

// The Quit keys reach the waiting window alone while it shows (it is modal over the host); the
// host's window is closed, which is quitting, once no job runs any more.
TEST_F(WaitingJobsTest, QuitInTheWindowClosesTheHostOnceNoJobIsLeft) {
    WaitingJobs jobs(&owner);
    bool hostShownDuringWork = false, hostShownDuringNextJob = false;
    jobs.run(&host, {}, [&](const WaitingJob &job) {
        job.post([&] {
            // The keys belong to the waiting window itself (the shortcut map hands them to
            // it when it is the active window; which window is active is the desktop's say).
            QAction *quit = jobs.window()->quitAction();
            ASSERT_TRUE(quit);
            EXPECT_TRUE(jobs.window()->window()->actions().contains(quit));
            EXPECT_EQ(quit->shortcutContext(), Qt::WindowShortcut);
            EXPECT_TRUE(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
            quit->trigger();
        });
        job.post([&] { hostShownDuringWork = host.isVisible(); });
    });
    // The caller goes on to a next job at once: the host waits for that one too.
    jobs.run(&host, {}, [&](const WaitingJob &job) {
        job.post([&] {
            QTest::qWait(20);
            hostShownDuringNextJob = host.isVisible();
        });
    });
    EXPECT_TRUE(hostShownDuringWork);
    EXPECT_TRUE(hostShownDuringNextJob);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.isVisible(); }));

    // Without the keys, a job leaves the host as it was.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    jobs.run(&host, {}, [](const WaitingJob &) {});
    QTest::qWait(20);
    EXPECT_TRUE(host.isVisible());
}

}  // namespace
