#pragma once
// JSON as the engine writes it. Key order is kept (requests go out in a fixed order) and integers stay
// apart from floating-point numbers (a record's integer field ignores 5.0).

#include <nlohmann/json.hpp>

#include <QString>

namespace tavro::app {

using EngineJson = nlohmann::ordered_json;

inline QString toQString(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline std::string toStdString(const QString &text) { return text.toStdString(); }

} // namespace tavro::app
