#pragma once
// Deep links: URIs with the scheme "zevozurezuz" that bring a sign-in token or an AniList link ticket back
// to the application, from a browser or from a second start of the program.
//
// DeepLinkStream is the one stream of incoming links; every listener gets every link (the account and the
// AniList link notifiers each pick their own). The platform side delivers into it.
//
// Anything on the machine can launch such a link, a web page included, so a link is acted on only while
// this process is waiting for one: a sign-in or link screen opens a PendingLinkFlows handle while it is
// shown, and one link is taken per opening, within a quarter of an hour of it. Tokens and tickets are
// checked for their characters and length first, and log lines name a link without its query.

#include "core/scheduling.h"
#include "core/state_holder.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavro::app {

inline constexpr char kDeepLinkScheme[] = "zevozurezuz";

class DeepLinkStream {
public:
    using Listener = std::function<void(const QUrl &link)>;

    DeepLinkStream() = default;
    DeepLinkStream(const DeepLinkStream &) = delete;
    DeepLinkStream &operator=(const DeepLinkStream &) = delete;

    // Keeps the listener registered while the subscription lives.
    Subscription listen(Listener listener);
    // Hands the link to every listener registered now, in the order they subscribed.
    void deliver(const QUrl &link);
    int listenerCount() const;

private:
    struct Entry {
        Listener listener;
        bool alive = true;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_entries =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

// "zevozurezuz://auth/anilist": what a log line may say of a link (no query, no fragment, no user info).
QString describeDeepLink(const QUrl &link);

// Whether a token or ticket from a link looks like one: 8 to `maxLength` characters of
// A-Z a-z 0-9 - . _ ~ + / =.
bool isPlausibleLinkCredential(const QString &value, int maxLength = 2048);

// The flows of one kind that are waiting for a link.
class PendingLinkFlows {
public:
    // How long after its opening a flow still takes a link.
    static constexpr qint64 kLifetimeMs = 15 * 60 * 1000;

    explicit PendingLinkFlows(const Clock &clock);
    PendingLinkFlows(const PendingLinkFlows &) = delete;
    PendingLinkFlows &operator=(const PendingLinkFlows &) = delete;

    // The flow stays open while a handle lives (and within its lifetime).
    class [[nodiscard]] Handle {
    public:
        Handle() = default;
        Handle(Handle &&other) noexcept
            : m_core(std::move(other.m_core)), m_open(std::exchange(other.m_open, false)) {}
        Handle &operator=(Handle &&other) noexcept;
        ~Handle() { close(); }
        void close();
        explicit operator bool() const { return static_cast<bool>(m_core.lock()); }

    private:
        friend class PendingLinkFlows;
        struct Core;
        explicit Handle(std::shared_ptr<Core> core) : m_core(core) {}
        std::weak_ptr<Core> m_core;
        bool m_open = false;
    };

    Handle open();
    bool isPending() const;
    // Takes the one link an opening allows: true when a flow was pending; until the next opening no
    // further link is taken.
    bool take();

private:
    std::shared_ptr<Handle::Core> m_core;
};

} // namespace tavro::app
