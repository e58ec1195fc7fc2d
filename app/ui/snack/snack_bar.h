#pragma once
// The application's snack bar: one short message at the bottom of the window, over every page, for a
// few seconds. It belongs to the window, not to a page, so a page may show one and close itself at once
// (a sign-in screen that reports success as it goes). A new message replaces the one shown.
// QML draws it with `SnackBarHost` (Tavro.Ui), reading the singleton `SnackBar`.

#include "core/scheduling.h"

#include <QObject>
#include <QString>

namespace tavro::app::ui {

class SnackBar final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // A Material icon name, or empty for none.
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    // "success", "error" or "neutral": the icon's colour.
    Q_PROPERTY(QString tone READ toneName NOTIFY changed)

public:
    enum class Tone { neutral, success, error };
    static constexpr int kDefaultDurationMs = 3000;

    explicit SnackBar(Timers &timers, QObject *parent = nullptr);

    bool shown() const { return !m_text.isEmpty(); }
    QString text() const { return m_text; }
    QString icon() const { return m_icon; }
    Tone tone() const { return m_tone; }
    QString toneName() const;

    // Replaces whatever is shown with `text` for `durationMs`. Texts are shown as plain text.
    void show(const QString &text, Tone tone = Tone::neutral, const QString &icon = {},
              int durationMs = kDefaultDurationMs);
    // A success message with a check mark, for `durationMs`.
    void showSuccess(const QString &text, int durationMs = kDefaultDurationMs) {
        show(text, Tone::success, QStringLiteral("check_circle"), durationMs);
    }
    Q_INVOKABLE void clear();
    // How many messages were shown since the start (tests).
    int shownCount() const { return m_count; }

Q_SIGNALS:
    void changed();

private:
    Timers &m_timers;
    QString m_text;
    QString m_icon;
    Tone m_tone = Tone::neutral;
    TimerHandle m_hide;
    int m_count = 0;
};

} // namespace tavro::app::ui
