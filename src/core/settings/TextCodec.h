#pragma once

#include <QByteArray>
#include <QString>

// Text files written by others: the byte-order mark decides (FF FE UTF-16LE,
// EF BB BF UTF-8), anything else is read in the system code page (UTF-8 here).
QString decodeText(const QByteArray &bytes);
