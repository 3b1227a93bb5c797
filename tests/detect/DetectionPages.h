#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

// The pages detection is tried on (tests/detect/pages), each with what a
// person reads there: the identifying text of every record in order, where the
// next page link leads, column titles taken from the page and, optionally, for
// the first records, texts that must come with them (a term's definition, an
// entry's sub-entry), each in one of the record's values. The list lives
// in pages/expected.json, which bench/run reads too.
namespace DetectionPages {

inline QString folder() { return QStringLiteral(GLW_DETECT_PAGES); }

inline QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray())
        out.append(item.toString());
    return out;
}

inline void addRows()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("expected"); // identifying text of each record
    QTest::addColumn<QString>("next");         // the next page's address, "" for none
    QTest::addColumn<QStringList>("titles");   // titles the columns must include
    QTest::addColumn<QList<QStringList>>("fields"); // per record, texts its values must hold

    QFile file(folder() + QStringLiteral("/expected.json"));
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), &error);
    // A broken list must fail the test, not leave it with nothing to try.
    if (!document.isArray() || document.array().isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(file.fileName(), error.errorString())), __FILE__,
                     __LINE__);
    for (const QJsonValue &item : document.array()) {
        const QJsonObject page = item.toObject();
        QList<QStringList> fields;
        for (const QJsonValue &record : page.value(QLatin1String("fields")).toArray())
            fields.append(strings(record));
        QTest::newRow(page.value(QLatin1String("name")).toString().toUtf8().constData())
            << page.value(QLatin1String("page")).toString() << strings(page.value(QLatin1String("expected")))
            << page.value(QLatin1String("next")).toString() << strings(page.value(QLatin1String("titles"))) << fields;
    }
}

} // namespace DetectionPages
