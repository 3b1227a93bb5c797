#include "LoopbackHttpServer.h"

#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void LoopbackHttpServer::serve(const QByteArray &path, const QByteArray &body, const QByteArray &contentType)
{
    m_routes.insert(path, {body, contentType});
}

void LoopbackHttpServer::hang(const QByteArray &path)
{
    m_hanging.append(path);
}

QUrl LoopbackHttpServer::url(const QByteArray &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromUtf8(path)));
}

bool LoopbackHttpServer::received(const QByteArray &path) const
{
    for (const Request &r : m_requests)
        if (r.path == path)
            return true;
    return false;
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(0), requestLine.value(1), {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);
    Q_EMIT requestReceived(request.path);
    if (m_hanging.contains(request.path))
        return;
    const auto route = m_routes.constFind(request.path);
    QByteArray response;
    if (route == m_routes.cend()) {
        response = "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nnot found";
    } else {
        response = "HTTP/1.0 200 OK\r\nContent-Type: " + route->second + "\r\nCache-Control: no-store\r\nContent-Length: " +
                   QByteArray::number(route->first.size()) + "\r\n\r\n" + route->first;
    }
    socket->write(response);
    socket->disconnectFromHost();
}
