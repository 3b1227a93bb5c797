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

    QUrl url(const QByteArray &path) const;
    QList<Request> requests() const { return m_requests; }
    bool received(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const QByteArray &path);

private:
    void onReadyRead(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, QPair<QByteArray, QByteArray>> m_routes;
    QList<QByteArray> m_hanging;
    QList<Request> m_requests;
};
