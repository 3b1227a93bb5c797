// Declarative template files as a user or a download could hand them over:
// every file is either read into a template that keeps the format's promises,
// or refused with one message that names the file, a line and a column.
#include "FuzzInput.h"
#include "templates/DeclarativeTemplate.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression where(QStringLiteral("^f\\.qnt:(\\d+):(\\d+): \\S"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Declarative::Spec spec = Declarative::parse(bytes, QStringLiteral("f.qnt"));
        FUZZ_CHECK(!spec.name.trimmed().isEmpty());
        FUZZ_CHECK(!spec.columns.isEmpty());
        FUZZ_CHECK(Declarative::selectorFault(spec.record).isEmpty());
        for (const Declarative::Column &c : spec.columns + spec.detailColumns) {
            FUZZ_CHECK(c.width > 0);
            FUZZ_CHECK(c.pattern.isValid());
            FUZZ_CHECK(c.group <= c.pattern.captureCount());
            const QString value = Declarative::cleanField(Declarative::applyPattern(c, QString::fromUtf8(bytes)));
            FUZZ_CHECK(!value.contains(u'\n') && !value.contains(u'\r') && !value.contains(u'\u00a4'));
        }
        FUZZ_CHECK(spec.titles().size() ==
                   spec.columns.size() + spec.detailColumns.size() + (spec.hasDetail && spec.detailEmails ? 1 : 0));
    } catch (const Declarative::Error &error) {
        const QRegularExpressionMatch match = where.match(error.message());
        FUZZ_CHECK(match.hasMatch());
        FUZZ_CHECK(match.captured(1).toInt() >= 1 && match.captured(2).toInt() >= 1);
    }
    Declarative::selectorFault(QString::fromUtf8(bytes));
    return 0;
}
