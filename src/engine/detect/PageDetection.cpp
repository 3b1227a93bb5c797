#include "engine/detect/PageDetection.h"

#include "engine/templates/HostDocument.h"

#include <QElapsedTimer>

#include <cstdio>

namespace Detect {

namespace {

// How long past its own limit the detection script is waited for: it stops
// only at its next element, and a single read of a huge page takes a while.
constexpr int kStopGraceMs = 5000;

} // namespace

Result detectRecords(QWebEnginePage *page, int limitMs)
{
    Result result;
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return (clock.elapsed() + 500) / 1000; };
    // Counted first: a page whose own script holds its thread answers nothing,
    // and a page too large to finish is told by its size.
    const std::optional<QVariant> elements =
        evaluateInPage(page, QStringLiteral("document.getElementsByTagName('*').length"), limitMs);
    if (!elements) {
        result.stopped = page && clock.elapsed() >= limitMs;
        result.reason = result.stopped
                            ? QStringLiteral("the page's script did not finish within %1 s").arg(limitMs / 1000)
                            : QStringLiteral("the page gave no answer");
        return result;
    }
    std::optional<ScriptError> error;
    const QString script =
        QStringLiteral("var gleanwellDetectMs = %1;\n").arg(limitMs) + QString::fromUtf8(kDetectionScript);
    const std::optional<QVariant> answer = evaluateInPage(page, script, error, limitMs + kStopGraceMs);
    if (!answer || answer->typeId() != QMetaType::QString) {
        if (error) {
            result.reason =
                QStringLiteral("the detection script failed: %1 (line %2)").arg(error->message).arg(error->line);
        } else if (page && clock.elapsed() >= limitMs) {
            result.stopped = true;
            result.reason = stoppedReason(elements->toLongLong(), seconds());
        } else {
            result.reason = QStringLiteral("the page gave no answer");
        }
        return result;
    }
    if (qEnvironmentVariableIsSet("GLW_DETECT_DEBUG"))
        std::fprintf(stderr, "%s\n", qPrintable(answer->toString()));
    return parseAnswer(answer->toString());
}

} // namespace Detect
