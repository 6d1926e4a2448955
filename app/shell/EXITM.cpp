#include "shell/EXITM.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace orv {

namespace {
constexpr int kConnectTimeoutMs = 500;
const QByteArray kRaise = "raise\n";
}  // namespace

EXITM::EXITM(QObject* parent) : QObject(parent) {}
EXITM::~EXITM() = default;

QString EXITM::KeyFor(const std::string& title) {
    // The exact, case-sensitive title decides; the user id keeps desktops of different users apart.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(title), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("orv-instance-%1-%2").arg(static_cast<qulonglong>(getuid())).arg(QString::fromLatin1(digest));
}

bool EXITMfntFindWindowByTitle(const std::string& title) {
    if (title.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(EXITM::KeyFor(title));
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

bool EXITM::ActivatePrevious(const std::string& title) {
    if (title.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(KeyFor(title));
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void EXITM::Claim(const std::string& title) {
    if (server_) return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString key = KeyFor(title);
    // Nobody answered on this key (ActivatePrevious ran first), so a socket file left by a crashed
    // instance is stale and may go.
    if (!server_->listen(key)) {
        QLocalServer::removeServer(key);
        server_->listen(key);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains("raise")) emit activationRequested();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

}  // namespace orv
