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

#include <algorithm>
#include <cstdlib>

#include "advisory/AdvisoryLinkProtocol.h"

namespace orv {

namespace {
constexpr int kConnectTimeoutMs = 500;
const QByteArray kRaise = "raise\n";
}  // namespace

EXITM::EXITM(QObject* parent) : QObject(parent) {}
EXITM::EXITM(const InstancePlaces& places, QObject* parent) : QObject(parent), fixed_(true), places_(places) {}
EXITM::~EXITM() = default;

InstancePlaces InstancePlaces::FromEnvironment() {
    InstancePlaces p;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        p.runtime = xdg;
        while (p.runtime.size() > 1 && p.runtime.back() == '/') p.runtime.pop_back();
    }
    p.usualRuntime = "/run/user/" + std::to_string(static_cast<unsigned long>(getuid()));
    const char* tmp = std::getenv("TMPDIR");
    p.tmpBase = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (p.tmpBase.size() > 1 && p.tmpBase.back() == '/') p.tmpBase.pop_back();
    return p;
}

InstancePlaces EXITM::Places() const { return fixed_ ? places_ : InstancePlaces::FromEnvironment(); }

namespace {
// sun_path holds 108 bytes with the terminating zero.
constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;

std::string ShortHash(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .left(12)
        .toStdString();
}

// The runtime folder the key belongs to: the session's when it is private, else the usual one when
// that is; empty when neither is.
std::string RuntimeFolder(const InstancePlaces& places) {
    std::string ignored;
    if (!places.runtime.empty() && link::PrivateFolder(places.runtime, ignored)) return places.runtime;
    // Started from cron or ssh without the variable: the session's usual runtime folder, so that
    // the instance of the desktop session is found.
    if (link::PrivateFolder(places.usualRuntime, ignored)) return places.usualRuntime;
    return {};
}

// The temporary folder's part of the rule: its base (falling back to /tmp when the path would not
// fit a socket) and the key's name there.
std::string TmpBase(const InstancePlaces& places, const std::string& name) {
    const std::string folderName = "/orv-" + std::to_string(static_cast<unsigned long>(getuid()));
    return places.tmpBase.size() + folderName.size() + 1 + name.size() > kSocketPathMax ? "/tmp" : places.tmpBase;
}
}  // namespace

bool EXITM::KeyFor(const std::string& title, QString& key, std::string& why) {
    return KeyFor(InstancePlaces::FromEnvironment(), title, key, why);
}

bool EXITM::KeyFor(const InstancePlaces& places, const std::string& title, QString& key, std::string& why) {
    // The exact, case-sensitive title decides, and a short hashed name keeps the path within the
    // socket limit for long runtime folders. The folder is checked as the advisory link checks its
    // own: an instance must never take a stranger's socket for an earlier instance.
    std::string name = "orv-" + ShortHash(title);
    const std::string runtime = RuntimeFolder(places);
    if (!runtime.empty()) {
        if (runtime.size() + 1 + name.size() <= kSocketPathMax) {
            key = QString::fromStdString(runtime + "/" + name);
            return true;
        }
        // A runtime folder too long even for the short name: the temporary folder, under a name
        // of that runtime folder's own, so that instances of different runtime folders stay apart.
        name = "orv-" + ShortHash(title + "\n" + runtime);
    }
    std::string folder;
    std::string problem;
    if (!link::PrivateTempFolder(TmpBase(places, name), folder, problem, true)) {
        why = "the folder of its single-instance socket is not safe to use: " + problem;
        return false;
    }
    key = QString::fromStdString(folder + "/" + name);
    return true;
}

std::vector<QString> EXITM::KeysToLookFor(const InstancePlaces& places, const std::string& title) {
    std::vector<QString> keys;
    const auto add = [&keys](const std::string& path) {
        const QString key = QString::fromStdString(path);
        if (path.size() <= kSocketPathMax && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    const std::string name = "orv-" + ShortHash(title);
    std::string ignored;
    for (const std::string& runtime : {places.runtime, places.usualRuntime}) {
        if (runtime.empty() || !link::PrivateFolder(runtime, ignored)) continue;
        add(runtime + "/" + name);
        // An instance of a runtime folder too long for the key keeps it in the temporary folder.
        if (runtime.size() + 1 + name.size() > kSocketPathMax) {
            const std::string own = "orv-" + ShortHash(title + "\n" + runtime);
            std::string folder;
            if (link::PrivateTempFolder(TmpBase(places, own), folder, ignored, false)) add(folder + "/" + own);
        }
    }
    std::string folder;
    if (link::PrivateTempFolder(TmpBase(places, name), folder, ignored, false)) add(folder + "/" + name);
    return keys;
}

bool EXITM::KeyUsable(const std::string& title, std::string& why) {
    QString key;
    return KeyFor(Places(), title, key, why);
}

namespace {
// Connects to the first key of `keys` that an instance answers on; the socket is connected then.
bool ConnectToAny(const std::vector<QString>& keys, QLocalSocket& socket) {
    for (const QString& key : keys) {
        socket.connectToServer(key);
        if (socket.waitForConnected(kConnectTimeoutMs)) return true;
        socket.abort();
    }
    return false;
}
}  // namespace

bool EXITMfntFindWindowByTitle(const std::string& title) {
    if (title.empty()) return false;
    QString key;
    std::string why;
    const InstancePlaces places = InstancePlaces::FromEnvironment();
    if (!EXITM::KeyFor(places, title, key, why)) return false;
    QLocalSocket socket;
    if (!ConnectToAny(EXITM::KeysToLookFor(places, title), socket)) return false;
    socket.disconnectFromServer();
    return true;
}

bool EXITM::ActivatePrevious(const std::string& title) {
    if (title.empty()) return false;
    QString key;
    std::string why;
    const InstancePlaces places = Places();
    if (!KeyFor(places, title, key, why)) return false;
    QLocalSocket socket;
    if (!ConnectToAny(KeysToLookFor(places, title), socket)) return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void EXITM::Claim(const std::string& title) {
    if (server_) return;
    QString key;
    std::string why;
    if (!KeyFor(Places(), title, key, why)) return;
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
