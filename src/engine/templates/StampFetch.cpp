/*
 * Sends one GET request and holds the caller in a nested event loop until the reply finishes, the
 * deadline passes or the answer proves too long. The signal handlers collect bytes and set flags;
 * after the loop a fixed sequence of checks turns the flags, the HTTP status and the network error
 * into a failure text or hands the body to DateStamp::judgeAnswer.
 */
#include "engine/templates/StampFetch.h"

#include "core/settings/MessageText.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>

#include <memory>

namespace {

constexpr int kMaxRedirects = 5;

// The manager deletes its replies; what is left of one is only cut off.
struct ReplyAbort
{
    void operator()(QNetworkReply *reply) const
    {
        // Signals are cut first because abort() emits finished().
        reply->disconnect();
        reply->abort();
    }
};

} // namespace

DateStamp::ServerStamp fetchServerStamp(const QString &address, int limitMs)
{
    using DateStamp::failedAnswer;
    const QUrl url(address);
    if (!url.isValid() || url.isRelative())
        return failedAnswer(QStringLiteral("the update server address is not valid"));

    // The stamp is one small text: no browser, no cache, no cookies.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The server sees the same browser that asked before.
    request.setHeader(QNetworkRequest::UserAgentHeader, QWebEngineProfile::defaultProfile()->httpUserAgent());
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");

    const std::unique_ptr<QNetworkReply, ReplyAbort> reply(network.get(request));
    // One byte beyond the cap is enough to tell too long from just full: with a cap of 10, the
    // eleventh byte decides.
    reply->setReadBufferSize(DateStamp::kAnswerCap + 1);

    QByteArray body;
    bool tooLong = false;
    bool timedOut = false;
    QEventLoop loop;
    const auto giveUp = [&] {
        QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
        loop.quit();
    };
    // An announced size says enough; the body is not read then.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > DateStamp::kAnswerCap) {
            tooLong = true;
            giveUp();
        }
    });
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, [&] {
        body += reply->read(DateStamp::kAnswerCap + 1 - body.size());
        if (body.size() > DateStamp::kAnswerCap) {
            tooLong = true;
            giveUp();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may be off by 5 percent, 250 ms at the default limit of 5000.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        giveUp();
    });
    deadline.start(qMax(0, limitMs));
    // A reply already finished would not emit the signal again, and the loop would run until the
    // deadline.
    if (!reply->isFinished())
        loop.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status such as 404 is judged before the flags, so it is reported even when its body was
    // too long or late. Redirect statuses pass on to the checks below.
    if (status != 0 && status != 200 && !(status >= 300 && status < 400))
        return DateStamp::judgeAnswer(status, QByteArray());
    if (tooLong)
        return failedAnswer(QStringLiteral("the answer is too long for a date stamp"));
    // The seconds are rounded up: a limit of 1500 gives 2499 / 1000, so 2.
    if (timedOut)
        return failedAnswer(QStringLiteral("no answer within %1 seconds").arg((limitMs + 999) / 1000));
    // Neither flag is set, so the loop was ended from outside, as when the application quits.
    if (!reply->isFinished())
        return failedAnswer(QStringLiteral("the check was interrupted"));
    switch (reply->error()) {
    case QNetworkReply::TooManyRedirectsError:
        return failedAnswer(QStringLiteral("the server redirected the request too many times"));
    case QNetworkReply::InsecureRedirectError:
        return failedAnswer(QStringLiteral("the server redirected the request to an address that is not secure"));
    default:
        break;
    }
    if (status == 0)
        return failedAnswer(QStringLiteral("the server could not be reached (%1)")
                                .arg(MessageText::excerpt(reply->errorString(), 80)));
    // Takes what no readyRead delivered, which is the whole body if the reply had finished before
    // the loop.
    body += reply->read(DateStamp::kAnswerCap + 1 - body.size());
    return DateStamp::judgeAnswer(status, body);
}
