// Declarative template files as a user or a download could hand them over:
// every file is either read into a template that keeps the format's promises,
// or refused with one message that names the file, a line and a column. Files
// run up to the size the reader takes; a seed of 100,000 brackets is where
// reading once ran out of stack.
#include "FuzzInput.h"
#include "core/templates/DeclarativeTemplate.h"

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
        FUZZ_CHECK(spec.with.isEmpty() || Declarative::selectorFault(spec.with).isEmpty());
        FUZZ_CHECK(spec.nextText.isEmpty() ||
                   (spec.next == Declarative::Spec::Next::Link && spec.nextText == spec.nextText.simplified()));
        // A field of some KB: the whole input, for every column, would make time-outs of the patterns' limits.
        const QString field = QString::fromUtf8(bytes.left(4096));
        for (const Declarative::Column &c : spec.columns + spec.detailColumns) {
            FUZZ_CHECK(c.width > 0);
            FUZZ_CHECK(c.pattern.isValid());
            FUZZ_CHECK(c.group <= c.pattern.captureCount());
            FUZZ_CHECK(c.title.size() <= Declarative::kMaxCaptionLength);
            bool gaveUp = false;
            const QString value = Declarative::cleanField(Declarative::applyPattern(c, field, &gaveUp));
            FUZZ_CHECK(!value.contains(u'\n') && !value.contains(u'\r') && !value.contains(u'\u00a4'));
            FUZZ_CHECK(!gaveUp || value.isEmpty());
        }
        FUZZ_CHECK(spec.name.size() <= Declarative::kMaxCaptionLength &&
                   spec.author.size() <= Declarative::kMaxCaptionLength &&
                   spec.version.size() <= Declarative::kMaxCaptionLength);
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
