#pragma once
// Fakes for the home's tests, screenshots and benchmarks: sections answered by the test (at once, or when
// the test says), a cache that records its writes, navigation that records where the home went, and a
// fixture feed with generated artwork.

#include "features/common/testing/fixture_images.h"
#include "features/home/home_feed.h"
#include "features/home/home_screen_model.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tavro::app::testing {

class ScriptedHomeFeedSources final : public HomeFeedSources {
public:
    struct Answer {
        QList<MediaItem> items;
        std::optional<QString> error;  // the section fails with this text
    };

    // Without `manual`, each fetch is answered from `answers` on the next turn of the event loop (a
    // section with no answer gets an empty list). With it, fetches wait for answer().
    bool manual = false;
    std::map<HomeFeedSection, Answer> answers;
    // Every fetch, in the order asked.
    QList<HomeFeedSection> fetches;

    QCoro::Task<QList<MediaItem>> fetch(HomeFeedSection section) override {
        fetches.push_back(section);
        auto promise = std::make_shared<QPromise<Answer>>();
        promise->start();
        QFuture<Answer> future = promise->future();
        if (manual) {
            m_waiting[section].push_back(promise);
        } else {
            Answer answer = answers.count(section) ? answers.at(section) : Answer{};
            QMetaObject::invokeMethod(QCoreApplication::instance(), [promise, answer] {
                promise->addResult(answer);
                promise->finish();
            }, Qt::QueuedConnection);
        }
        Answer answer = co_await future;
        if (answer.error) throw std::runtime_error(answer.error->toStdString());
        co_return answer.items;
    }

    Subscription watchServices(std::function<void(HomeFeedSection)> changed) override {
        auto slot = std::make_shared<std::function<void(HomeFeedSection)>>(std::move(changed));
        m_watchers.push_back(slot);
        return Subscription([this, slot] { std::erase(m_watchers, slot); });
    }

    // Answers the oldest waiting fetch of `section`; false when none waits.
    bool answer(HomeFeedSection section, Answer answer) {
        auto &queue = m_waiting[section];
        if (queue.empty()) return false;
        auto promise = queue.front();
        queue.erase(queue.begin());
        promise->addResult(std::move(answer));
        promise->finish();
        QCoreApplication::processEvents();
        return true;
    }
    int waiting(HomeFeedSection section) const {
        auto it = m_waiting.find(section);
        return it == m_waiting.end() ? 0 : int(it->second.size());
    }
    // The service behind `section` was replaced.
    void replaceService(HomeFeedSection section) {
        const auto watchers = m_watchers;
        for (const auto &w : watchers) (*w)(section);
    }

private:
    std::map<HomeFeedSection, std::vector<std::shared_ptr<QPromise<Answer>>>> m_waiting;
    std::vector<std::shared_ptr<std::function<void(HomeFeedSection)>>> m_watchers;
};

class RecordingHomeFeedCache final : public HomeFeedCache {
public:
    std::optional<QVariantMap> stored;
    QList<QVariantMap> writes;
    std::optional<QVariantMap> read() const override { return stored; }
    QCoro::Task<> write(QVariantMap map) override {
        writes.push_back(map);
        stored = std::move(map);
        co_return;
    }
};

class RecordingHomeNavigation final : public HomeNavigation {
public:
    struct Live {
        int sources = 0;
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> emptySourcesMessage;
    };
    QList<MediaItem> details;
    int sportsScreens = 0;
    QList<Live> live;

    void openDetail(const MediaItem &item) override { details.push_back(item); }
    void openSportsScreen() override { ++sportsScreens; }
    void launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString> subtitle,
                    std::optional<QString> emptySourcesMessage) override {
        live.push_back({int(sources.size()), title, subtitle, emptySourcesMessage});
    }
};

// Titles for every home section (about 200 with `perSection` 20), artwork on `images`; ids are unique
// across sections: 1000 × (section + 1) + position.
std::map<HomeFeedSection, ScriptedHomeFeedSources::Answer> fixtureHomeFeed(const FixtureImageServer &images,
                                                                           int perSection = 20);

} // namespace tavro::app::testing
