#include "engine/detect/PageDetection.h"

#include "engine/templates/HostDocument.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace Detect {

namespace {

// How long past its own limit the detection script is waited for: it stops
// only at its next element, and a single read of a huge page takes a while.
constexpr int kStopGraceMs = 5000;
// How long a page that answers nothing else is given to say how large it is.
constexpr int kSmallQuestionMs = 1000;

} // namespace

Result detectRecords(QWebEnginePage *page, int limitMs)
{
    return detectRecords(page, limitMs, Inputs());
}

Result detectRecords(QWebEnginePage *page, int limitMs, const Inputs &inputs)
{
    Result result;
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return (clock.elapsed() + 500) / 1000; };
    std::optional<ScriptError> error;
    // The inputs take the one line before the script, so that the line numbers
    // of its errors stay as they were. The list is set on every run: a page
    // detected again keeps the globals of the run before.
    QString script = QStringLiteral("var gleanwellDetectMs = %1; var gleanwellDetectList = %2;")
                         .arg(limitMs)
                         .arg(qMax(1, inputs.list));
    if (!inputs.seen.isEmpty())
        script += QStringLiteral(" var gleanwellDetectSeen = %1;")
                      .arg(QString::fromUtf8(QJsonDocument(inputs.seen).toJson(QJsonDocument::Compact)));
    script += u'\n' + (inputs.script.isEmpty() ? QString::fromUtf8(kDetectionScript) : inputs.script);
    const std::optional<QVariant> answer = evaluateInPage(page, script, error, limitMs + kStopGraceMs);
    if (!answer || answer->typeId() != QMetaType::QString) {
        if (error) {
            result.reason =
                QStringLiteral("the detection script failed: %1 (line %2)").arg(error->message).arg(error->line);
            return result;
        }
        // Only a page that answers a question as small as this one was too
        // large to read; one that does not is held by its own script.
        const std::optional<QVariant> elements =
            evaluateInPage(page, QStringLiteral("document.getElementsByTagName('*').length"), kSmallQuestionMs);
        result.stopped = page && clock.elapsed() >= limitMs;
        if (elements && result.stopped)
            result.reason = stoppedReason(elements->toLongLong(), seconds());
        else if (result.stopped)
            result.reason = QStringLiteral("the page's script did not finish within %1 s").arg(limitMs / 1000);
        else
            result.reason = QStringLiteral("the page gave no answer");
        return result;
    }
    return parseAnswer(answer->toString());
}

} // namespace Detect
