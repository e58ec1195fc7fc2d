#pragma once
// The home hub with a themed preset in an offscreen window (the home's own scene), and what the stage
// tests share: waiting for a stage and its first focus, the title of the focused card, live events.

#include "features/home/stages/tests/stage_fixture.h"
#include "features/home/tests/home_scene.h"

#include <QCoroTask>

namespace tavro::app::testing {

// The stage `name` is shown and `focus` (an object name) has the focus.
inline bool waitForStage(HomeScene &s, const QString &name, const std::string &focus) {
    const bool shown = HomeScene::waitFor([&] {
        return s.model->status() == TvHomeScreenModel::Status::Content && s.model->stageName() == name &&
               s.item(QStringLiteral("home-stage-") + name) != nullptr;
    });
    if (!shown) return false;
    s.settle();
    return HomeScene::waitFor([&] {
        s.settle(1);
        return s.focusedName() == focus;
    });
}

// The title of the focused card (the nearest item up the tree with an `item` or `model.item` title).
inline QString titleOfFocused(HomeScene &s) {
    for (QQuickItem *item = s.scene->focused(); item; item = item->parentItem()) {
        QVariant value = item->property("item");
        if (!value.isValid() || !value.toMap().contains("title")) {
            const QVariant model = item->property("model");
            if (auto *object = model.value<QObject *>()) value = object->property("item");
        }
        if (value.isValid() && value.toMap().contains("title")) return value.toMap().value("title").toString();
    }
    return {};
}

// The sports service's answer: `events` as basketball, nothing as football.
inline SportsCategoryFetch eventsFetch(QList<SportsEvent> events) {
    return [events](QString category) -> QCoro::Task<QList<SportsEvent>> {
        QList<SportsEvent> out;
        if (category == QLatin1String("basketball")) out = events;
        co_return out;
    };
}

} // namespace tavro::app::testing
