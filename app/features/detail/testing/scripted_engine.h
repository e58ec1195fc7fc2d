#pragma once
// An engine client whose catalogue answers arrive after scripted delays on fake time, for the anime
// catalogue look-up and the detail screen's tests. Each catalogue id gets an answer (a JSON value, or an
// error text) and a delay; an id without a script fails at once. Listings answer `sources`.

#include "core/testing/fake_time.h"
#include "tavro_engine/tavro_engine_client.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QStringList>

#include <map>
#include <optional>

namespace tavro::app::testing {

class ScriptedEngine final : public TavroEngineClient {
public:
    struct Answer {
        int delayMs = 0;
        EngineJson result;                 // the resolver's "result"
        std::optional<QString> error;      // fails with this message instead
    };

    explicit ScriptedEngine(FakeTime &time) : m_time(time) {}

    std::map<QString, Answer> answers;
    QList<SourceDto> sources;
    // "invoke <id> <params>" in call order, and the fake time of each call's end.
    QStringList calls;
    QStringList finished;

    QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params) override {
        calls.append(QStringLiteral("invoke ") + sourceId + u' ' + toQString(params.dump()));
        const auto found = answers.find(sourceId);
        if (found == answers.end()) throw TavroEngineException(QStringLiteral("no such source: ") + sourceId);
        const Answer answer = found->second;
        if (answer.delayMs > 0) co_await sleepFor(m_time, answer.delayMs);
        finished.append(sourceId + QStringLiteral("@") + QString::number(m_time.monotonicMs()));
        if (answer.error) throw TavroEngineException(*answer.error);
        EngineJson result = answer.result;
        co_return result;
    }
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter = {}) override {
        QList<SourceDto> out;
        for (const SourceDto &s : sources) {
            if (!filter.kind || s.kind == *filter.kind) out.append(s);
        }
        co_return out;
    }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw unscripted(); }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override { throw unscripted(); }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString, std::optional<QString>) override { throw unscripted(); }
    QCoro::Task<> closeSession(QString) override { co_return; }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw unscripted(); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw unscripted(); }
    QCoro::Task<SyncAllResult> syncAll() override { throw unscripted(); }

private:
    static TavroEngineException unscripted() { return TavroEngineException(QStringLiteral("not scripted")); }
    FakeTime &m_time;
};

inline SourceDto catalogue(const QString &id, qint64 priority, bool enabled = true,
                           QStringList mediaTypes = {QStringLiteral("anime")}, const QString &kind = QStringLiteral("html")) {
    SourceDto s;
    s.id = id;
    s.kind = kind;
    s.displayName = id;
    s.mediaTypes = std::move(mediaTypes);
    s.priority = priority;
    s.enabled = enabled;
    return s;
}

} // namespace tavro::app::testing
