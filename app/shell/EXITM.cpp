#include "shell/EXITM.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {
constexpr int kConnectTimeoutMs = 500;
const QByteArray kRaise = "raise\n";
}  // namespace

EXITM::EXITM(QObject* parent) : QObject(parent) {}
EXITM::~EXITM() = default;

namespace {
// A private folder of this user for the socket: the session's runtime folder when it is ours, else a
// folder of our own under the temporary folder. Socket paths are limited to 107 bytes, so a long
// temporary path falls back to /tmp, because a key that cannot listen would let a second instance run.
QString InstanceFolder() {
    const uint uid = getuid();
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.ownerId() == uid && runtime.size() < 60) return runtime;
    }
    QString base = QDir::tempPath();
    if (base.size() > 60) base = QStringLiteral("/tmp");
    const QString folder = QStringLiteral("%1/orv-%2").arg(base).arg(uid);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}
}  // namespace

QString EXITM::KeyFor(const std::string& title) {
    // The exact, case-sensitive title decides; the folder keeps users apart.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(title), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("%1/orv-instance-%2").arg(InstanceFolder(), QString::fromLatin1(digest));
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
                if (s->readAll().contains("raise")) Q_EMIT activationRequested();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

}  // namespace orv
