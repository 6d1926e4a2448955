#include "shell/EXITM.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>

#include "advisory/AdvisoryLinkProtocol.h"

namespace orv {

namespace {
constexpr int kConnectTimeoutMs = 500;
const QByteArray kRaise = "raise\n";
}  // namespace

EXITM::EXITM(QObject* parent) : QObject(parent) {}
EXITM::~EXITM() = default;

namespace {
// sun_path holds 108 bytes with the terminating zero.
constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;

std::string ShortHash(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .left(12)
        .toStdString();
}
}  // namespace

bool EXITM::KeyFor(const std::string& title, QString& key, std::string& why) {
    // The exact, case-sensitive title decides, and a short hashed name keeps the path within the
    // socket limit for long runtime folders. The folder is the one the advisory link uses, checked
    // the same way: an instance must never take a stranger's socket for an earlier instance.
    std::string name = "orv-" + ShortHash(title);
    std::string runtime;
    std::string ignored;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        runtime = xdg;
        while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
        if (!link::PrivateFolder(runtime, ignored)) runtime.clear();
    }
    if (runtime.empty()) {
        // Started from cron or ssh without the variable: the session's usual runtime folder, so
        // that the instance of the desktop session is found.
        const std::string usual = "/run/user/" + std::to_string(static_cast<unsigned long>(getuid()));
        if (link::PrivateFolder(usual, ignored)) runtime = usual;
    }
    if (!runtime.empty()) {
        if (runtime.size() + 1 + name.size() <= kSocketPathMax) {
            key = QString::fromStdString(runtime + "/" + name);
            return true;
        }
        // A runtime folder too long even for the short name: the temporary folder, under a name
        // of that runtime folder's own, so that instances of different runtime folders stay apart.
        name = "orv-" + ShortHash(title + "\n" + runtime);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folderName = "/orv-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (base.size() + folderName.size() + 1 + name.size() > kSocketPathMax) base = "/tmp";
    std::string folder;
    std::string problem;
    if (!link::PrivateTempFolder(base, folder, problem, true)) {
        why = "the folder of its single-instance socket is not safe to use: " + problem;
        return false;
    }
    key = QString::fromStdString(folder + "/" + name);
    return true;
}

bool EXITM::KeyUsable(const std::string& title, std::string& why) {
    QString key;
    return KeyFor(title, key, why);
}

bool EXITMfntFindWindowByTitle(const std::string& title) {
    if (title.empty()) return false;
    QString key;
    std::string why;
    if (!EXITM::KeyFor(title, key, why)) return false;
    QLocalSocket socket;
    socket.connectToServer(key);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

bool EXITM::ActivatePrevious(const std::string& title) {
    if (title.empty()) return false;
    QString key;
    std::string why;
    if (!KeyFor(title, key, why)) return false;
    QLocalSocket socket;
    socket.connectToServer(key);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void EXITM::Claim(const std::string& title) {
    if (server_) return;
    QString key;
    std::string why;
    if (!KeyFor(title, key, why)) return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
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
