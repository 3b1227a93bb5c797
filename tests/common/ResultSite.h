#pragma once

#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QString>

// Result pages on the loopback server for capture tests: the page-driven and
// hostile fixture templates read the records from #records and the next
// page from a#next.
namespace ResultSite {

inline const QString kCompleted = QStringLiteral(" Your extraction has been completed.");
inline const QString kNotAccessible =
    QStringLiteral(" Next page not accessible. Please check your internet connection and retry later...");

// A result page: its records (lines, "¤" between fields) and what follows it.
inline QByteArray page(const QString &records, const QString &after = QString())
{
    return (QStringLiteral("<html><head><meta charset=\"utf-8\"><title>results</title></head><body>"
                           "<pre id=\"records\">%1</pre>%2</body></html>")
                .arg(records, after))
        .toUtf8();
}

inline QString nextLink(const QString &target)
{
    return QStringLiteral("<a id=\"next\" href=\"%1\">next</a>").arg(target);
}

// A fixture template built beside the tests.
inline QString fixturePath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

// Serves each page under a fresh path and gives its address.
class Pages
{
public:
    QString serve(const QByteArray &body)
    {
        const QByteArray path = "/page" + QByteArray::number(++m_count);
        server.serve(path, body);
        return server.url(path).toString();
    }

    LoopbackHttpServer server;

private:
    int m_count = 0;
};

} // namespace ResultSite
