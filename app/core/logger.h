#pragma once
// The application's debug log. Lines carry a bracketed tag at their start ("[main] ...", "[PLAYER] ...");
// the logger adds nothing to them, so what a test reads from its sink is exactly what the code wrote.
// Secrets (tokens, passwords, keys) are never passed to the logger.

#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tavro::app {

enum class LogLevel { Debug, Warning, Error };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, const QString &line) = 0;
};

// Writes to Qt's message handler (stderr unless a host installed another one).
class QtLogSink final : public LogSink {
public:
    void write(LogLevel level, const QString &line) override;
};

// Keeps every line for a test to inspect. Safe to write from worker threads.
class TestLogSink final : public LogSink {
public:
    void write(LogLevel level, const QString &line) override;
    QStringList lines() const;
    // Lines that start with `prefix` (typically a tag such as "[main] ").
    QStringList linesStartingWith(const QString &prefix) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

class Logger {
public:
    explicit Logger(std::shared_ptr<LogSink> sink);
    // A logger writing to Qt's message handler.
    Logger();

    void debug(const QString &line) const { write(LogLevel::Debug, line); }
    void warning(const QString &line) const { write(LogLevel::Warning, line); }
    void error(const QString &line) const { write(LogLevel::Error, line); }
    void write(LogLevel level, const QString &line) const;

private:
    std::shared_ptr<LogSink> m_sink;
};

} // namespace tavro::app
