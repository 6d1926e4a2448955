#include "advisory/AdvisoryLink.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include "advisory/AdvisoryLinkProtocol.h"
#include "shell/OrvCore.h"

namespace orv {

Q_LOGGING_CATEGORY(lcAdvisoryLink, "orv.advisory.link", QtWarningMsg)

namespace {
// Replies normally go out the moment the advisory completes; this only catches a state that
// returned to idle by another way.
constexpr int kPollMs = 250;
constexpr qint64 kReadBufferBytes = 4096;
}  // namespace

AdvisoryLink::AdvisoryLink(OrvCore& core, QObject* parent) : QObject(parent), core_(core) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { CheckWaiting(); });
    core_.Advisory.OnCompleted = [this] { Completed(); };
}

AdvisoryLink::~AdvisoryLink() {
    core_.Advisory.OnCompleted = nullptr;
    for (auto& [socket, client] : clients_) {
        socket->disconnect(this);
        if (client.waiting) {
            const std::string line = link::ReplyLine(link::ReplyKind::Error, "Orv ended before the advisory was executed");
            socket->write(line.data(), static_cast<qint64>(line.size()));
            socket->flush();
        }
        socket->abort();
        delete socket;
    }
    clients_.clear();
    if (server_) server_->close();
}

int AdvisoryLink::WaitingCount() const {
    int n = 0;
    for (const auto& [socket, client] : clients_) n += client.waiting ? 1 : 0;
    return n;
}

bool AdvisoryLink::Listen(const std::string& service, std::string* error) {
    std::string path;
    std::string why;
    if (!link::SocketPath(service, path, why, true)) {
        if (error) *error = why;
        return false;
    }
    delete server_;
    server_ = new QLocalServer(this);
    // Owner-only socket file inside a folder only we may enter; each peer's user is checked too.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString qpath = QString::fromStdString(path);
    // With access options Qt binds in a private folder and renames the socket into place, which
    // would silently take the name from a live server: look first whether someone answers.
    {
        QLocalSocket probe;
        probe.connectToServer(qpath);
        if (probe.waitForConnected(200)) {
            probe.abort();
            if (error) *error = "another program already serves \"" + service + "\" at " + path;
            return false;
        }
    }
    // Nobody answers: a socket file there was left by an instance that ended abnormally.
    QLocalServer::removeServer(qpath);
    if (!server_->listen(qpath)) {
        if (error) *error = "cannot listen at " + path + ": " + server_->errorString().toStdString();
        return false;
    }
    path_ = qpath;
    connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
    return true;
}

void AdvisoryLink::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!link::PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            qCWarning(lcAdvisoryLink) << "refused a link connection from another user";
            const std::string line = link::ReplyLine(link::ReplyKind::Error, "permission denied: not the user running Orv");
            socket->write(line.data(), static_cast<qint64>(line.size()));
            socket->flush();
            socket->disconnectFromServer();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        if (static_cast<int>(clients_.size()) >= kMaxClients) {
            const std::string line = link::ReplyLine(link::ReplyKind::Error, "too many connections");
            socket->write(line.data(), static_cast<qint64>(line.size()));
            socket->flush();
            socket->disconnectFromServer();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        // A bounded read buffer: what a client sends while its execute waits stays in the
        // socket, not in our memory.
        socket->setReadBufferSize(kReadBufferBytes);
        clients_.emplace(socket, Client{});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] { Serve(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // A client gone mid-wait changes nothing: its advisory runs on, the reply is dropped.
            clients_.erase(socket);
            socket->deleteLater();
        });
        Serve(socket);
    }
}

void AdvisoryLink::Serve(QLocalSocket* socket) {
    auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    Client& client = it->second;
    char ch = 0;
    // One request at a time per client, and only while it reads its replies.
    while (!client.waiting && socket->bytesToWrite() < kMaxPendingReplyBytes && socket->getChar(&ch)) {
        if (ch == '\n') {
            if (client.discarding) {
                client.discarding = false;
            } else {
                const QByteArray line = client.line;
                client.line.clear();
                Handle(socket, client, line);
                // Handle may have replied, and a reply may have been the last the peer wanted.
                if (clients_.find(socket) == clients_.end()) return;
            }
            continue;
        }
        if (client.discarding) continue;
        client.line.append(ch);
        if (static_cast<std::size_t>(client.line.size()) > link::kMaxLineBytes) {
            client.line.clear();
            client.discarding = true;
            Reply(socket, link::ReplyLine(link::ReplyKind::Error,
                                          "line too long (at most " + std::to_string(link::kMaxLineBytes) +
                                              " bytes); dropped"));
        }
    }
}

void AdvisoryLink::Handle(QLocalSocket* socket, Client& client, const QByteArray& line) {
    const link::Request request = link::ParseRequestLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (!request.ok) {
        Reply(socket, link::ReplyLine(link::ReplyKind::Error, request.error));
        return;
    }
    AdvisoryM& adv = core_.Advisory;
    const std::uint32_t before = adv.CompletedCount;
    int cancel = 0;
    const LinkOutcome outcome = adv.OrvMsbrLinkExecute(request.command, cancel);
    if (outcome == LinkOutcome::Refused) {
        Reply(socket, link::ReplyLine(link::ReplyKind::Refused, StatusText()));
        return;
    }
    if (outcome == LinkOutcome::Dispatched && adv.DdeNoWait == 0) {
        client.waiting = true;
        client.completedAtAccept = before;
        if (!poll_.isActive()) poll_.start();
        return;
    }
    Reply(socket, link::ReplyLine(link::ReplyKind::Ok, StatusText()));
}

void AdvisoryLink::Reply(QLocalSocket* socket, const std::string& line) {
    socket->write(line.data(), static_cast<qint64>(line.size()));
}

std::string AdvisoryLink::StatusText() { return core_.svc.controls.Text("Status"); }

void AdvisoryLink::Answer(QLocalSocket* socket, Client& client, const std::string& status, bool failed) {
    client.waiting = false;
    Reply(socket, link::ReplyLine(failed ? link::ReplyKind::Failed : link::ReplyKind::Ok, status));
    // Further requests of this client wait for the event loop: right now the tick is still inside
    // the advisory and would refuse them as busy.
    QMetaObject::invokeMethod(this, [this, socket] { Serve(socket); }, Qt::QueuedConnection);
}

void AdvisoryLink::Completed() {
    const AdvisoryM& adv = core_.Advisory;
    for (auto& [socket, client] : clients_) {
        if (client.waiting && client.completedAtAccept != adv.CompletedCount) Answer(socket, client, adv.CompletedStatus, adv.CompletedFailed);
    }
    if (WaitingCount() == 0) poll_.stop();
}

void AdvisoryLink::CheckWaiting() {
    if (core_.Advisory.AdvisoryBusy == 0) {
        for (auto& [socket, client] : clients_) {
            // The advisory's own completion was missed; its result is the last one recorded when
            // it completed after the client's request, and unknown (taken as success) otherwise.
            if (client.waiting) {
                const bool ran = client.completedAtAccept != core_.Advisory.CompletedCount;
                Answer(socket, client, StatusText(), ran && core_.Advisory.CompletedFailed);
            }
        }
    }
    if (WaitingCount() == 0) poll_.stop();
}

}  // namespace orv
