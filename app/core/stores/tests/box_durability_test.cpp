// A box loses no write whose future completed, whenever the process dies: a child writes in a loop and
// is killed with SIGKILL at a random moment, a few hundred times; after each kill the box must open
// without damage and hold every write the child had seen complete.

#include "core/stores/box.h"
#include "core/testing/fake_app.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>

using namespace tavro::app;

TEST(BoxDurability, EveryCompletedWriteSurvivesSigkill) {
    QTemporaryDir dir;
    auto sink = std::make_shared<TestLogSink>();
    const Logger log(sink);
    std::mt19937 random(20261217);  // fixed seed: a failure can be replayed
    constexpr int rounds = 200;
    struct Target {
        QString name;
        std::optional<BoxCipher> cipher;
        std::set<qint64> confirmed;
        qint64 next = 0;
    };
    Target targets[] = {{"plain", std::nullopt, {}, 0}, {"sealed", *BoxCipher::create(QByteArray(32, 's')), {}, 0}};
    int killedMidway = 0;
    for (int round = 0; round < rounds; ++round) {
        Target &t = targets[round % 2];
        QProcess child;
        QStringList args{dir.path(), t.name, QString::number(t.next)};
        if (t.cipher) args << "sealed";
        child.start(TAVRO_BOX_WRITER_CHILD, args);
        ASSERT_TRUE(child.waitForStarted(5000));
        // The child needs about 0.1 s to start and open the box; kills fall before, during and after.
        QThread::msleep(std::uniform_int_distribution<int>(60, 320)(random));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        if (child.exitStatus() == QProcess::CrashExit) ++killedMidway;

        qint64 last = -1;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) continue;
            last = line.toLongLong();
            t.confirmed.insert(last);
        }
        // Numbers keep rising across rounds, so an old write can never be mistaken for a new one.
        t.next = (last >= 0 ? last : t.next) + 1000;

        auto box = Box::open(dir.path(), t.name, t.cipher, log);
        for (qint64 n : t.confirmed) {
            const QVariant value = box->get(QStringLiteral("k%1").arg(n));
            ASSERT_EQ(value.toMap().value("n"), QVariant(n)) << "round " << round << ": write " << n << " is lost";
        }
        if (!t.confirmed.empty()) {
            EXPECT_GE(box->get(QStringLiteral("counter")).toLongLong(), *t.confirmed.rbegin()) << "round " << round;
        }
    }
    EXPECT_TRUE(sink->lines().isEmpty()) << sink->lines().join('\n').toStdString();
    EXPECT_GT(killedMidway, rounds / 2);
    EXPECT_GT(targets[0].confirmed.size() + targets[1].confirmed.size(), 200u) << "the children hardly wrote";
}
