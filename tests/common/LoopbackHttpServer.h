#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.0 server on 127.0.0.1 for tests: serves fixed answers by path,
// records every request it receives, and can leave a path unanswered.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path; // with the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    void serve(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = "text/html");
    // Requests for this path are accepted and never answered.
    void hang(const QByteArray &path);

    // Answers with these bytes exactly: status line, headers and body.
    void answerRaw(const QByteArray &path, const QByteArray &response);
    // A 200 answer whose body comes one byte every intervalMs.
    void drip(const QByteArray &path, const QByteArray &body, int intervalMs);
    // A 200 answer of `size` filler bytes, written as the client reads them;
    // with `announced` false the size is not given and the end is the close.
    void stream(const QByteArray &path, qint64 size, bool announced);
    // Body bytes of streamed answers written so far for this path.
    qint64 streamed(const QByteArray &path) const { return m_streamed.value(path); }

    QUrl url(const QByteArray &path) const;
    QList<Request> requests() const { return m_requests; }
    bool received(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const QByteArray &path);

private:
    void onReadyRead(class QTcpSocket *socket);
    void startDrip(QTcpSocket *socket, const QByteArray &body, int intervalMs);
    void startStream(QTcpSocket *socket, const QByteArray &path, qint64 size, bool announced);

    QTcpServer m_server;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> m_routes;
    QList<QByteArray> m_hanging;
    QList<Request> m_requests;
    QHash<QByteArray, QByteArray> m_raw;
    QHash<QByteArray, QPair<QByteArray, int>> m_drips;
    QHash<QByteArray, QPair<qint64, bool>> m_streams;
    QHash<QByteArray, qint64> m_streamed;
};
