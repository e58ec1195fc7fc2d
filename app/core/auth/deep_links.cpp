/*
 * Passes incoming links on to listeners, trims a link to what may be logged, and limits which
 * links a waiting flow may take. Subscriptions and handles point weakly at the state they undo, so
 * either may outlive the object that gave it. A flow must be opened before take() can succeed, and
 * one success uses up that opening.
 */
#include "core/auth/deep_links.h"

#include <algorithm>

namespace tavro::app {

Subscription DeepLinkStream::listen(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
    m_entries->push_back(entry);
    std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakEntries = m_entries;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakEntries, weakEntry] {
        auto entry = weakEntry.lock();
        // A delivery under way runs over its own copy of the list, so erasing alone would not stop
        // it; the cleared flag does.
        if (entry) entry->alive = false;
        if (auto entries = weakEntries.lock()) {
            std::erase_if(*entries, [&](const auto &e) { return e == entry || !e->alive; });
        }
    });
}

void DeepLinkStream::deliver(const QUrl &link) {
    // A listener may subscribe or unsubscribe while it is called: run over a snapshot.
    const auto round = *m_entries;
    for (const auto &entry : round) {
        if (entry->alive) entry->listener(link);
    }
}

int DeepLinkStream::listenerCount() const { return int(m_entries->size()); }

QString describeDeepLink(const QUrl &link) {
    return link.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::RemovePort)
        .toString(QUrl::FullyEncoded);
}

bool isPlausibleLinkCredential(const QString &value, int maxLength) {
    if (value.size() < 8 || value.size() > maxLength) return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
               u == u'.' || u == u'_' || u == u'~' || u == u'+' || u == u'/' || u == u'=';
    });
}

// Shared by every handle of one PendingLinkFlows: a new opening renews the time and the allowance
// for those still open.
struct PendingLinkFlows::Handle::Core {
    const Clock &clock;
    int open = 0;
    qint64 openedAtMs = 0;  // monotonic
    bool taken = false;
};

PendingLinkFlows::Handle &PendingLinkFlows::Handle::operator=(Handle &&other) noexcept {
    if (this != &other) {
        // Gives up the flow held so far; otherwise its count would never come down and the flows
        // would look open for good.
        close();
        m_core = std::move(other.m_core);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

void PendingLinkFlows::Handle::close() {
    if (!m_open) return;
    m_open = false;
    if (auto core = m_core.lock()) --core->open;
}

PendingLinkFlows::PendingLinkFlows(const Clock &clock) : m_core(std::make_shared<Handle::Core>(Handle::Core{clock})) {}

PendingLinkFlows::Handle PendingLinkFlows::open() {
    ++m_core->open;
    m_core->openedAtMs = m_core->clock.monotonicMs();
    m_core->taken = false;
    Handle handle(m_core);
    handle.m_open = true;
    return handle;
}

bool PendingLinkFlows::isPending() const {
    // Exactly 900000 ms after the opening still counts; one millisecond more does not.
    return m_core->open > 0 && !m_core->taken && m_core->clock.monotonicMs() - m_core->openedAtMs <= kLifetimeMs;
}

bool PendingLinkFlows::take() {
    if (!isPending()) return false;
    m_core->taken = true;
    return true;
}

} // namespace tavro::app
