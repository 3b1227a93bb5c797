/*
 * Runs the detection script in a page and turns its answer, or the lack of one, into a Result.
 */
#include "detect/PageDetection.h"

#include "templates/HostDocument.h"

namespace Detect {

Result detectRecords(QWebEnginePage *page, int limitMs)
{
    std::optional<ScriptError> error;
    const std::optional<QVariant> answer =
        evaluateInPage(page, QString::fromUtf8(kDetectionScript), error, limitMs);
    // Only a string reaches parseAnswer; another type without a script error is reported like no
    // answer.
    if (!answer || answer->typeId() != QMetaType::QString) {
        Result result;
        result.reason = error ? QStringLiteral("the detection script failed: %1 (line %2)").arg(error->message).arg(error->line)
                              : QStringLiteral("the page gave no answer");
        return result;
    }
    return parseAnswer(answer->toString());
}

} // namespace Detect
