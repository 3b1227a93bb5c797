/*
 * Answers HTTP requests on a loopback socket from tables keyed by path, driven by the Qt event
 * loop. The registering calls only fill the tables; onReadyRead() looks a path up once the
 * request's header block is complete, so a path must be registered by then. Hanging paths come
 * first, then raw, dripped and streamed answers, then fixed bodies, and an unknown path gets a
 * 404. The server closes the connection after an answer, while a hanging path leaves it open.
 */
#include "LoopbackHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            // Deletion is deferred because the socket is still emitting this signal.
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
    // The path follows the port directly, so it has to begin with a slash.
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
    // A header block may arrive in pieces; the part read so far stays with its own socket as a
    // property until the blank line comes.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Trimming drops the carriage return left by the split, and value() yields empty parts for a
    // short line instead of reading out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(0), requestLine.value(1), {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);
    // Recorded before the signal and before the lookup, so a directly connected slot already finds
    // the request in requests(), and hanging paths are recorded too.
    Q_EMIT requestReceived(request.path);
    if (m_hanging.contains(request.path))
        return;
    if (const auto raw = m_raw.constFind(request.path); raw != m_raw.cend()) {
        socket->write(*raw);
        // Pending bytes are still sent before the socket closes.
        socket->disconnectFromHost();
        return;
    }
    if (const auto drip = m_drips.constFind(request.path); drip != m_drips.cend()) {
        startDrip(socket, drip->first, drip->second);
        return;
    }
    if (const auto stream = m_streams.constFind(request.path); stream != m_streams.cend()) {
        startStream(socket, request.path, stream->first, stream->second);
        return;
    }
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

void LoopbackHttpServer::answerRaw(const QByteArray &path, const QByteArray &response)
{
    m_raw.insert(path, response);
}

void LoopbackHttpServer::drip(const QByteArray &path, const QByteArray &body, int intervalMs)
{
    m_drips.insert(path, {body, intervalMs});
}

void LoopbackHttpServer::stream(const QByteArray &path, qint64 size, bool announced)
{
    m_streams.insert(path, {size, announced});
}

void LoopbackHttpServer::startDrip(QTcpSocket *socket, const QByteArray &body, int intervalMs)
{
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n");
    auto *timer = new QTimer(socket);
    // The counter is shared because the lambda cannot change its captured copies.
    auto sent = std::make_shared<qsizetype>(0);
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, socket, [guard, timer, body, sent] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // The close takes a tick of its own: 3 bytes at 100 ms go out at about 100, 200 and 300
        // ms, and the close follows at 400.
        if (*sent >= body.size()) {
            timer->stop();
            guard->disconnectFromHost();
            return;
        }
        guard->write(body.mid((*sent)++, 1));
    });
    timer->start(intervalMs);
}

void LoopbackHttpServer::startStream(QTcpSocket *socket, const QByteArray &path, qint64 size, bool announced)
{
    QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
    if (announced)
        head += "Content-Length: " + QByteArray::number(size) + "\r\n";
    socket->write(head + "\r\n");
    m_streamed.insert(path, 0);
    const QByteArray chunk(64 * 1024, '7');
    // Writes while the client keeps reading; a client that stops reading stops the stream.
    const auto more = [this, socket, path, size, chunk] {
        // Pauses once 256 KiB are waiting; bytesWritten resumes it as the client drains them.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()) {
            const qint64 left = size - m_streamed.value(path);
            if (left <= 0) {
                socket->disconnectFromHost();
                return;
            }
            // The last chunk is cut to fit: 100000 bytes go out as 65536 and 34464.
            const qint64 n = qMin<qint64>(left, chunk.size());
            socket->write(chunk.constData(), n);
            // Counts bytes handed to the socket, which may be more than the client has read.
            m_streamed[path] += n;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, more);
    more();
}
