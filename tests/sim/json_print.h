/*
 * Prints Qt strings and JSON values as text in GoogleTest failure messages, through PrintTo
 * overloads that GoogleTest looks up by argument type.
 */
#pragma once
// Readable failure messages for Qt values.
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// The value is wrapped in an object because a QJsonDocument holds an object or an array: 1 prints
// as {"v":1}.
inline void PrintTo(const QJsonValue& v, std::ostream* os) {
    *os << QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact).toStdString();
}
