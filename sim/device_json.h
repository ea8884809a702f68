#pragma once
// JSON as the device writes and reads it: 8-bit text, one byte per character.
#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace lumo::sim {

// Compact JSON. A character U+0080..U+00FF goes out as that one raw byte, so a text received as
// bytes returns as the same bytes; characters above U+00FF go out as \uXXXX escapes.
QByteArray writeDeviceJson(const QJsonObject& doc);

// Parses a request body byte by byte (no UTF-8 decoding); nullopt unless it is a JSON object.
std::optional<QJsonObject> readDeviceJson(const QByteArray& body);

// Removes members named by paths: "name" at the top, "wlan.enable" inside an object.
void omitMembers(QJsonObject& doc, const QStringList& paths);

}  // namespace lumo::sim
