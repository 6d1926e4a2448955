#include "advisory/AdvisoryLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "advisory/AdvisoryLinkProtocol.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
// Replies normally go out the moment the advisory completes; this only catches a state that
// returned to idle by another way.
constexpr int kPollMs = 250;
// What a client may have sent ahead: the rest stays in the socket, not in our memory.
constexpr qsizetype kReadBufferBytes = 4096;
constexpr const char* kEndedText = "Orv ended before the advisory was executed";
constexpr const char* kEndedWritingText =
    "Orv ended before this request's files were written (or before the reply could say so); see whether they "
    "are complete";

// One attempt to send a line to a connection that is about to be closed.
void SendOnce(int fd, const std::string& line) {
    [[maybe_unused]] const auto n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// After the end of input: true when the peer closed its whole connection, not only its sending
// side, so that no reply can reach it any more.
bool PeerHungUp(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR)) != 0;
}
}  // namespace

// Hands each accepted descriptor to the link instead of wrapping it in a QLocalSocket.
class AdvisoryLink::Server final : public QLocalServer {
public:
    explicit Server(AdvisoryLink* link) : QLocalServer(link), link_(link) {}

protected:
    void incomingConnection(quintptr descriptor) override { link_->Accept(static_cast<int>(descriptor)); }

private:
    AdvisoryLink* link_;
};

AdvisoryLink::AdvisoryLink(OrvCore& core, QObject* parent) : AdvisoryLink(core, kIdleTimeout, parent) {}

AdvisoryLink::AdvisoryLink(OrvCore& core, std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent), core_(core), idleTimeout_(idleTimeout) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { CheckWaiting(); });
    // Checked often enough that a connection goes within a tenth of the timeout after it.
    const auto sweep = std::clamp<std::chrono::milliseconds::rep>(idleTimeout_.count() / 10, 10, 1000);
    idleSweep_.setInterval(static_cast<int>(sweep));
    connect(&idleSweep_, &QTimer::timeout, this, [this] { SweepIdle(); });
    core_.Advisory.OnCompleted = [this] { Completed(); };
}

AdvisoryLink::~AdvisoryLink() {
    core_.Advisory.OnCompleted = nullptr;
    core_.LinkQuery.LinkQueryMsbrForgetReplies();
    for (auto& [id, client] : clients_) {
        if (client->waiting)
            client->out += QByteArray::fromStdString(link::ReplyLine(link::ReplyKind::Error, kEndedText));
        if (client->writing) client->out += QByteArray::fromStdString(LinkQueryM::ErrorReply(kEndedWritingText) + "\n");
        if (!client->out.isEmpty()) {
            SendOnce(client->fd, client->out.toStdString());
        }
        delete client->readable;
        delete client->writable;
        ::close(client->fd);
    }
    clients_.clear();
    if (server_) server_->close();
}

int AdvisoryLink::WaitingCount() const {
    int n = 0;
    for (const auto& [id, client] : clients_) n += client->waiting ? 1 : 0;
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
    server_ = new Server(this);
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
    return true;
}

void AdvisoryLink::Accept(int fd) {
    if (!link::PeerIsSameUser(fd)) {
        core_.svc.log.Warning("link", "Refused a link connection from another user than the one running the program");
        SendOnce(fd, link::ReplyLine(link::ReplyKind::Error, "permission denied: not the user running Orv"));
        ::close(fd);
        return;
    }
    if (static_cast<int>(clients_.size()) >= kMaxClients && !MakeRoom()) {
        SendOnce(fd, link::ReplyLine(link::ReplyKind::Error, "too many connections"));
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::uint64_t id = nextId_++;
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->sinceActivity.start();
    client->readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    client->writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    client->writable->setEnabled(false);
    connect(client->readable, &QSocketNotifier::activated, this, [this, id] { Receive(id); });
    connect(client->writable, &QSocketNotifier::activated, this, [this, id] {
        auto it = clients_.find(id);
        if (it == clients_.end()) return;
        Flush(*it->second);
        // Room for replies again: requests held back until the client read its replies go on.
        Serve(id);
        Settle(id);
    });
    clients_.emplace(id, std::move(client));
    if (!idleSweep_.isActive()) idleSweep_.start();
    Receive(id);
}

void AdvisoryLink::Receive(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = *it->second;
    char buffer[kReadBufferBytes];
    // Reading goes on while a request waits, so that a peer that hangs up is noticed; what it
    // sends ahead stays bounded by the buffer.
    while (!client.endOfInput && client.in.size() < kReadBufferBytes) {
        const ssize_t n = ::read(client.fd, buffer, static_cast<std::size_t>(kReadBufferBytes - client.in.size()));
        if (n > 0) {
            client.in.append(buffer, static_cast<qsizetype>(n));
            client.sinceActivity.restart();
        } else if (n == 0) {
            client.endOfInput = true;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) client.dead = true;
            break;
        }
    }
    client.readable->setEnabled(!client.endOfInput && !client.dead && client.in.size() < kReadBufferBytes);
    Serve(id);
    // Everything received was served as far as it can be now; a peer that closed its whole
    // connection can read no reply, and its advisory runs on without one.
    if (client.endOfInput && PeerHungUp(client.fd)) client.dead = true;
    Settle(id);
}

void AdvisoryLink::Serve(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = *it->second;
    qsizetype used = 0;
    // One request at a time per client, and only while it reads its replies.
    while (!client.dead && !client.waiting && !client.writing && client.out.size() < kMaxPendingReplyBytes) {
        if (used == client.in.size()) {
            // A last request without its line end, from a client that has finished sending.
            if (!client.endOfInput || client.discarding || client.line.isEmpty()) break;
            const QByteArray line = client.line;
            client.line.clear();
            Handle(id, client, line);
            continue;
        }
        const char ch = client.in.at(used++);
        if (ch == '\n') {
            if (client.discarding) {
                client.discarding = false;
            } else {
                const QByteArray line = client.line;
                client.line.clear();
                Handle(id, client, line);
            }
            continue;
        }
        if (client.discarding) continue;
        client.line.append(ch);
        if (static_cast<std::size_t>(client.line.size()) > link::kMaxLineBytes) {
            client.line.clear();
            client.discarding = true;
            Reply(client, link::ReplyLine(
                              link::ReplyKind::Error,
                              "line too long (at most " + std::to_string(link::kMaxLineBytes) + " bytes); dropped"));
        }
    }
    client.in.remove(0, used);
    if (!client.endOfInput && !client.dead && client.in.size() < kReadBufferBytes) client.readable->setEnabled(true);
}

void AdvisoryLink::Handle(std::uint64_t id, Client& client, const QByteArray& line) {
    const link::Request request =
        link::ParseRequestLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (!request.ok) {
        Reply(client, link::ReplyLine(link::ReplyKind::Error, request.error));
        return;
    }
    if (!request.execute) {
        // A request that writes files (EXPORT) is answered when its write is done; meanwhile the
        // client's further requests wait, and every other client is served as always.
        client.writing = true;
        const bool later = core_.LinkQuery.LinkQueryMfntAnswerLater(
            request.verb, request.args, [this, id](const std::string& reply) { Written(id, reply); });
        if (later) return;
        client.writing = false;
        // Queries and settings are answered here and now, whatever advisory is pending.
        if (const std::optional<std::string> answer = core_.LinkQuery.LinkQueryMfntAnswer(request.verb, request.args)) {
            Reply(client, *answer + "\n");
        } else {
            Reply(client, link::ReplyLine(link::ReplyKind::Error,
                                          "unknown request \"" + request.verb +
                                              "\"; expected one of: " + LinkQueryM::LinkQueryMfntRequestList()));
        }
        return;
    }
    AdvisoryM& adv = core_.Advisory;
    const std::uint32_t before = adv.CompletedCount;
    int cancel = 0;
    const LinkOutcome outcome = adv.OrvMsbrLinkExecute(request.command, cancel);
    if (outcome == LinkOutcome::Refused) {
        Reply(client, link::ReplyLine(link::ReplyKind::Refused, StatusText()));
        return;
    }
    if (outcome == LinkOutcome::Dispatched && adv.DdeNoWait == 0) {
        client.waiting = true;
        client.completedAtAccept = before;
        if (!poll_.isActive()) poll_.start();
        return;
    }
    Reply(client, link::ReplyLine(link::ReplyKind::Ok, StatusText()));
}

void AdvisoryLink::Written(std::uint64_t id, const std::string& reply) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = *it->second;
    client.writing = false;
    Reply(client, reply + "\n");
    // The client's next requests go on from the event loop, never inside the request that came
    // before (this may run within it, when the reply is a refusal).
    ServeLater(id);
}

void AdvisoryLink::ServeLater(std::uint64_t id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            Serve(id);
            Settle(id);
        },
        Qt::QueuedConnection);
}

void AdvisoryLink::Reply(Client& client, const std::string& line) {
    client.out.append(line.data(), static_cast<qsizetype>(line.size()));
    Flush(client);
}

void AdvisoryLink::Flush(Client& client) {
    while (!client.dead && !client.out.isEmpty()) {
        const ssize_t n = ::send(client.fd, client.out.constData(), static_cast<std::size_t>(client.out.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out.remove(0, static_cast<qsizetype>(n));
            client.sinceActivity.restart();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            client.dead = true;
        }
    }
    client.writable->setEnabled(!client.dead && !client.out.isEmpty());
}

void AdvisoryLink::Settle(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    const Client& client = *it->second;
    if (client.dead ||
        (client.endOfInput && !client.waiting && !client.writing && client.out.isEmpty() && client.in.isEmpty()))
        Drop(id);
}

void AdvisoryLink::SettleAll() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, client] : clients_) ids.push_back(id);
    for (std::uint64_t id : ids) Settle(id);
}

void AdvisoryLink::Drop(std::uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    std::unique_ptr<Client> client = std::move(it->second);
    clients_.erase(it);
    // The notifiers may be the very ones whose signal is being handled now.
    client->readable->setEnabled(false);
    client->writable->setEnabled(false);
    client->readable->deleteLater();
    client->writable->deleteLater();
    ::close(client->fd);
    if (clients_.empty()) idleSweep_.stop();
}

bool AdvisoryLink::MakeRoom() {
    // The connection that has been quiet longest gives way, so that connections left open and
    // idle can never lock a controlling program out. One that waits for its advisory, or has
    // replies still to read, keeps its place.
    std::uint64_t oldest = 0;
    qint64 quietest = -1;
    for (const auto& [id, client] : clients_) {
        if (client->waiting || client->writing || !client->out.isEmpty()) continue;
        const qint64 quiet = client->sinceActivity.elapsed();
        if (quiet > quietest) {
            quietest = quiet;
            oldest = id;
        }
    }
    if (quietest < 0) return false;
    SendOnce(clients_.at(oldest)->fd,
             link::ReplyLine(link::ReplyKind::Error,
                             "connection closed to make room for another client (all places taken, this one idle "
                             "longest)"));
    Drop(oldest);
    return true;
}

void AdvisoryLink::SweepIdle() {
    std::vector<std::uint64_t> idle;
    for (const auto& [id, client] : clients_) {
        // A client that waits for its advisory (a Wait advisory may take hours) is not idle.
        if (!client->waiting && !client->writing && client->sinceActivity.elapsed() > idleTimeout_.count())
            idle.push_back(id);
    }
    for (std::uint64_t id : idle) {
        const auto ms = idleTimeout_.count();
        const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
        SendOnce(clients_.at(id)->fd,
                 link::ReplyLine(link::ReplyKind::Error, "idle for more than " + limit + "; connection closed"));
        Drop(id);
    }
}

std::string AdvisoryLink::StatusText() { return core_.svc.controls.Text("Status"); }

void AdvisoryLink::Answer(std::uint64_t id, Client& client, const std::string& status, bool failed) {
    client.waiting = false;
    Reply(client, link::ReplyLine(failed ? link::ReplyKind::Failed : link::ReplyKind::Ok, status));
    // Further requests of this client wait for the event loop: right now the tick is still inside
    // the advisory and would refuse them as busy.
    ServeLater(id);
}

void AdvisoryLink::Completed() {
    const AdvisoryM& adv = core_.Advisory;
    // An advisory cut short because the program is ending (a Wait the operator never answered)
    // did not do its work: its clients get the end-of-program error instead of OK.
    if (core_.Orv.Ended) return;
    for (auto& [id, client] : clients_) {
        if (client->waiting && client->completedAtAccept != adv.CompletedCount)
            Answer(id, *client, adv.CompletedStatus, adv.CompletedFailed);
    }
    if (WaitingCount() == 0) poll_.stop();
    SettleAll();
}

void AdvisoryLink::CheckWaiting() {
    const AdvisoryM& adv = core_.Advisory;
    // An advisory still pending has not run, whatever the busy flag says.
    if (adv.AdvisoryBusy == 0 && adv.PendingAdvisory == 0 && !core_.Orv.Ended) {
        for (auto& [id, client] : clients_) {
            // The advisory's own completion was missed; its result is the last one recorded when
            // it completed after the client's request, and unknown (taken as success) otherwise.
            if (client->waiting) {
                const bool ran = client->completedAtAccept != adv.CompletedCount;
                Answer(id, *client, StatusText(), ran && adv.CompletedFailed);
            }
        }
    }
    if (WaitingCount() == 0) poll_.stop();
    SettleAll();
}

}  // namespace orv
