/*
 * Checks that the test sink keeps logged lines whole, prefix included, whether they come from the
 * test's own thread or from pool workers, and that it can pick lines by prefix and be emptied.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include <QThreadPool>

namespace tavro::app {
namespace {

TEST(Logger, TestSinkKeepsLinesVerbatimFromAnyThread) {
    auto sink = std::make_shared<TestLogSink>();
    Logger log(sink);
    log.debug(QStringLiteral("[main] Engine source discovery failed: timeout"));
    log.warning(QStringLiteral("[PLAYER] stall"));
    QThreadPool pool;
    for (int i = 0; i < 50; ++i) pool.start([log, i] { log.debug(QStringLiteral("[worker] %1").arg(i)); });
    // The workers must finish before the count: 2 lines from this thread and 50 from the pool make
    // 52.
    pool.waitForDone();
    EXPECT_EQ(sink->lines().size(), 52);
    EXPECT_EQ(sink->linesStartingWith(QStringLiteral("[main] ")),
              QStringList{QStringLiteral("[main] Engine source discovery failed: timeout")});
    EXPECT_EQ(sink->linesStartingWith(QStringLiteral("[worker] ")).size(), 50);
    sink->clear();
    EXPECT_TRUE(sink->lines().isEmpty());
}

} // namespace
} // namespace tavro::app
