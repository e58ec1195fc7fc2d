#pragma once
// The navigator of tests: the real page stack without a view, which also keeps every route it was asked
// to open (popped ones included), so a test reads what a view model pushed and answers for the page:
//
//   FakeApp app;
//   auto launching = launcher.launch(...);            // pushes the player
//   ASSERT_EQ(app.navigator->pushes.size(), 1);
//   EXPECT_EQ(app.navigator->pushes[0].name, "player");
//   app.navigator->pop(QVariant(true));               // the page answers; `launching` completes

#include "core/navigation/navigator.h"

#include <QList>

namespace tavro::app::testing {

class FakeNavigator final : public Navigator {
public:
    struct Push {
        RouteId id = 0;
        QString name;
        QUrl component;
        QVariantMap properties;
        RouteKind kind = RouteKind::page;
        std::weak_ptr<QObject> viewModel;
    };

    using Navigator::Navigator;

    QList<Push> pushes;

    // The name of the route on top, or "" when only the shell is shown.
    QString topName() const {
        const auto id = topRoute();
        return id ? route(*id)->name : QString();
    }
    // The top route's view model as `T`, or null.
    template <typename T>
    T *topViewModel() const {
        const auto id = topRoute();
        return id ? qobject_cast<T *>(route(*id)->viewModel.get()) : nullptr;
    }

protected:
    void routeOpened(RouteId id, const PageRoute &route) override {
        pushes.append(Push{id, route.name, route.component, route.properties, route.kind, route.viewModel});
    }
};

} // namespace tavro::app::testing
