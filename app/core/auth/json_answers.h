#pragma once
// Reading the account server's JSON answers: absent and null are the same, values are taken in their text
// form where a text is wanted, and a body that is not a JSON object is no answer.

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

namespace tavro::app::json_answers {

inline bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

// The text form of a value (numbers in decimal), or nothing for absent and null.
inline std::optional<QString> text(const QJsonValue &value) {
    if (!present(value)) return std::nullopt;
    return value.toVariant().toString();
}

inline std::optional<QJsonObject> objectBody(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace tavro::app::json_answers
