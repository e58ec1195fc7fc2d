#pragma once
// Channels and events of the live screens' tests, and fetches that answer in fake time.

#include "content/playback_source.h"
#include "content/sports_models.h"
#include "core/models/iptv_channel.h"
#include "core/scheduling.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro::app::testing {

inline IptvChannel channel(QString name, QString group, std::optional<QString> number = {}) {
    IptvChannel c;
    c.id = name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    c.name = std::move(name);
    c.group = std::move(group);
    c.channelNumber = std::move(number);
    c.streamUrl = QStringLiteral("https://live.example/") + c.id + QStringLiteral("/index.m3u8");
    return c;
}

inline SportsEvent event(QString name, std::optional<QString> league, bool live, qint64 kickoff = 0, int sources = 1) {
    SportsEvent e;
    e.id = name.toLower();
    e.name = std::move(name);
    e.category = QStringLiteral("basketball");
    e.league = std::move(league);
    e.matchTimestamp = kickoff;
    for (int i = 0; i < sources; ++i) {
        SportsStreamSource s;
        s.url = QStringLiteral("https://embed.example/%1/%2").arg(e.id).arg(i);
        s.live = live;
        s.quality = QStringLiteral("HD");
        e.sources.append(s);
    }
    return e;
}

// The playback sources the tests' services build: one per channel (named after its group), one per event
// unless `none` says the event has no playable source.
inline QList<PlaybackSource> channelSources(const IptvChannel &c) {
    PlaybackSource s;
    s.id = c.id;
    s.label = c.group;
    return {s};
}
inline QList<PlaybackSource> eventSources(const SportsEvent &e, bool none) {
    if (none) return {};
    PlaybackSource s;
    s.id = e.id;
    s.label = QStringLiteral("HD");
    return {s};
}

// One scripted answer: after `delayMs` of fake time, the value or a failure.
template <typename T>
struct Scripted {
    T value;
    int delayMs = 0;
    std::optional<QString> failure;
};

template <typename T>
QCoro::Task<T> answerLater(Timers *timers, Scripted<T> answer) {
    if (answer.delayMs > 0) co_await sleepFor(*timers, answer.delayMs);
    if (answer.failure) throw std::runtime_error(answer.failure->toStdString());
    co_return answer.value;
}

} // namespace tavro::app::testing
