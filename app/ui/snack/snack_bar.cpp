/*
 * Keeps one message and its hide timer; the timer's callback and a call from QML both end in
 * `clear`.
 */
#include "ui/snack/snack_bar.h"

#include <algorithm>

namespace tavro::app::ui {

SnackBar::SnackBar(Timers &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

QString SnackBar::toneName() const {
    switch (m_tone) {
    case Tone::success: return QStringLiteral("success");
    case Tone::error: return QStringLiteral("error");
    case Tone::neutral: break;
    }
    return QStringLiteral("neutral");
}

void SnackBar::show(const QString &text, Tone tone, const QString &icon, int durationMs) {
    // The previous message's timer is stopped first, or it would clear the new message too early.
    m_hide.cancel();
    m_text = text;
    m_tone = tone;
    m_icon = icon;
    ++m_count;
    Q_EMIT changed();
    // A duration of 0 or less becomes 1 ms, and an empty text starts no timer.
    if (!text.isEmpty()) m_hide = m_timers.singleShot(std::max(1, durationMs), [this] { clear(); });
}

void SnackBar::clear() {
    m_hide.cancel();
    if (m_text.isEmpty() && m_icon.isEmpty()) return;
    m_text.clear();
    m_icon.clear();
    m_tone = Tone::neutral;
    Q_EMIT changed();
}

} // namespace tavro::app::ui
