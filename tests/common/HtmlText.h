#pragma once

#include <QString>

// What a browser reads back from text or a quoted attribute value that the
// start page escaped: the entities it writes, turned back into characters.
inline QString htmlUnescaped(QString text)
{
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral("\u00A0"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}
