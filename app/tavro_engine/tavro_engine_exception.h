#pragma once
// The errors of the engine paths. Engine-reported failures, broken reply envelopes and non-zero statuses
// are TavroEngineException; a reply that lacks a field its record needs is an EngineFormatError; a call
// routed to an export the binding does not know is an EngineArgumentError; a library or export that
// cannot be found inside a worker is the loader's own EngineLoadError.

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavro::app {

class TavroEngineException : public std::exception {
public:
    explicit TavroEngineException(QString message, std::optional<qint32> code = std::nullopt);

    const QString &message() const { return m_message; }
    std::optional<qint32> code() const { return m_code; }
    // "TavroEngineException: <message>", or "TavroEngineException(<code>): <message>" with a code.
    QString toString() const;
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    QString m_message;
    std::optional<qint32> m_code;
    std::string m_text;
};

// A reply field of the wrong shape. what() is the message alone.
class EngineFormatError : public std::runtime_error {
public:
    explicit EngineFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// An operation this run cannot offer at all (the engine is not there): the caller asked for something
// unsupported, which is not a failure of the engine. what() is the message alone.
class UnsupportedOperationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An argument the binding refuses before calling anything, named with its invalid value.
class EngineArgumentError : public std::invalid_argument {
public:
    EngineArgumentError(QString name, QString invalidValue, QString message);
    const QString &name() const { return m_name; }
    const QString &invalidValue() const { return m_invalidValue; }
    const QString &message() const { return m_message; }

private:
    QString m_name;
    QString m_invalidValue;
    QString m_message;
};

// The dynamic loader's error text (a missing library or export).
class EngineLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tavro::app
