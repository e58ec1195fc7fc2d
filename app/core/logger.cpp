#include "core/logger.h"

#include <QDebug>
#include <QMutexLocker>

namespace tavro::app {

void QtLogSink::write(LogLevel level, const QString &line) {
    switch (level) {
    case LogLevel::Debug: qDebug().noquote() << line; break;
    case LogLevel::Warning: qWarning().noquote() << line; break;
    case LogLevel::Error: qCritical().noquote() << line; break;
    }
}

void TestLogSink::write(LogLevel, const QString &line) {
    QMutexLocker lock(&m_mutex);
    m_lines.append(line);
}

QStringList TestLogSink::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList TestLogSink::linesStartingWith(const QString &prefix) const {
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const auto &line : m_lines) {
        if (line.startsWith(prefix)) out.append(line);
    }
    return out;
}

void TestLogSink::clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

Logger::Logger(std::shared_ptr<LogSink> sink) : m_sink(std::move(sink)) {}
Logger::Logger() : m_sink(std::make_shared<QtLogSink>()) {}

void Logger::write(LogLevel level, const QString &line) const {
    if (m_sink) m_sink->write(level, line);
}

} // namespace tavro::app
