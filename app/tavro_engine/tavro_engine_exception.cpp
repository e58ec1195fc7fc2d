/*
 * Builds the error texts once, in the constructors, so that what() can hand out a stored string
 * without allocating.
 */
#include "tavro_engine/tavro_engine_exception.h"

namespace tavro::app {

namespace {

// Tests for the presence of a code, not its value: a code of 0 is still shown, as
// "TavroEngineException(0): ".
QString textForm(const QString &message, std::optional<qint32> code) {
    if (!code) return QStringLiteral("TavroEngineException: ") + message;
    return QStringLiteral("TavroEngineException(%1): ").arg(*code) + message;
}

} // namespace

TavroEngineException::TavroEngineException(QString message, std::optional<qint32> code)
    : m_message(std::move(message)), m_code(code), m_text(textForm(m_message, m_code).toStdString()) {}

QString TavroEngineException::toString() const { return QString::fromStdString(m_text); }

// The base class is initialised first, so the text is composed from the arguments before they are
// moved into the members.
EngineArgumentError::EngineArgumentError(QString name, QString invalidValue, QString message)
    : std::invalid_argument(QStringLiteral("Invalid argument (%1): %2: \"%3\"")
                                .arg(name, message, invalidValue)
                                .toStdString()),
      m_name(std::move(name)), m_invalidValue(std::move(invalidValue)), m_message(std::move(message)) {}

} // namespace tavro::app
