/*
 * Decides at start whether this process is the first copy in its session, using the local socket
 * itself as the lock. SocketName fixes the path at construction, and Claim then tries the client
 * role before the server role. When Claim becomes the server, callbacks on the Qt event loop turn
 * incoming requests into onShowRequest.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr int ConnectTimeoutMs = 1000;
const QByteArray ShowRequest = "show\n";

} // namespace

SingleInstance::SingleInstance(const std::string& title) : name_(SocketName(title)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketName(const std::string& title) {
    // Qt makes the fallback folder itself, private to the user, when the session has none.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
    }
    if (display.isEmpty()) {
        display = QStringLiteral("none");
    }
    // WAYLAND_DISPLAY may be an absolute path; its slashes would make filePath name a file in
    // folders that need not exist. /tmp/wayland-1 becomes _tmp_wayland-1.
    display.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(runtime).filePath(
        QStringLiteral("%1-%2").arg(QString::fromStdString(title), display));
}

bool SingleInstance::Claim() {
    {
        QLocalSocket other;
        other.connectToServer(name_);
        if (other.waitForConnected(ConnectTimeoutMs)) {
            other.write(ShowRequest);
            other.waitForBytesWritten(ConnectTimeoutMs);
            other.disconnectFromServer();
            return false;
        }
    }
    server_ = new QLocalServer(this);
    // Must come before listen, which applies the option when it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // Nobody answered, so the socket was left by a copy that died: take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            return true; // cannot guard against a second copy; run anyway
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            // The server owns the sockets it hands out, so without this each caller would stay
            // until the server is destroyed.
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
                if (caller->readAll().contains("show") && onShowRequest) {
                    onShowRequest();
                }
            });
        }
    });
    return true;
}
