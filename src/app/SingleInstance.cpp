#include "app/SingleInstance.h"

#include "platform/sockets/LocalSocketPath.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr int ConnectTimeoutMs = 1000;
const QByteArray ShowRequest = "show\n";

// Qt makes the fallback folder itself, private to the user, when the session has none.
QString runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// "<title>-<display>": one socket per display of the session.
QString socketFileName(const std::string& title) {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qEnvironmentVariable("DISPLAY");
    }
    if (display.isEmpty()) {
        display = QStringLiteral("none");
    }
    display.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("%1-%2").arg(QString::fromStdString(title), display);
}

} // namespace

SingleInstance::SingleInstance(const std::string& title)
    : folder_(std::make_unique<SocketFolder>(runtimeFolder().toStdString())),
      path_(QString::fromStdString(folder_->SocketPath(socketFileName(title).toStdString()))) {}

SingleInstance::~SingleInstance() {
    // The server removes its socket through path_, which may lead through the folder's
    // handle: before the handle closes.
    delete server_;
}

QString SingleInstance::SocketName(const std::string& title) {
    return QDir(runtimeFolder()).filePath(socketFileName(title));
}

bool SingleInstance::Claim() {
    if (path_.isEmpty()) {
        return true; // no socket can be made there; cannot guard against a second copy
    }
    {
        QLocalSocket other;
        other.connectToServer(path_);
        if (other.waitForConnected(ConnectTimeoutMs)) {
            if (SocketPeerIsThisUser(other.socketDescriptor())) {
                other.write(ShowRequest);
                other.waitForBytesWritten(ConnectTimeoutMs);
                other.disconnectFromServer();
                return false;
            }
            // Someone else answers at our name: not a copy of ours, never told anything.
            other.abort();
        }
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // No copy of ours answered, so the socket was left by one that died (or is not
        // ours): take the name over.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            return true; // cannot guard against a second copy; run anyway
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            if (!SocketPeerIsThisUser(caller->socketDescriptor())) {
                caller->abort();
                continue;
            }
            connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
                if (caller->readAll().contains("show") && onShowRequest) {
                    onShowRequest();
                }
            });
        }
    });
    return true;
}
