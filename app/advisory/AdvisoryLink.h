#pragma once
// The advisory link: the local socket through which controlling programs send execute strings
// to the running program (protocol in AdvisoryLinkProtocol.h). One server per program, named by
// its AppName, reachable only by the user who runs it.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalServer;
class QSocketNotifier;

namespace orv {

class OrvCore;

class AdvisoryLink : public QObject {
    Q_OBJECT
public:
    // Limits that keep one client from tying up the program or its memory.
    static constexpr int kMaxClients = 64;
    static constexpr qint64 kMaxPendingReplyBytes = 64 * 1024;
    // A client that neither sends anything nor waits for an advisory for this long is
    // disconnected, so that forgotten connections cannot use up the client places; when all
    // places are taken before that, the one idle longest gives way to a new one.
    static constexpr std::chrono::milliseconds kIdleTimeout{60000};

    explicit AdvisoryLink(OrvCore& core, QObject* parent = nullptr);
    AdvisoryLink(OrvCore& core, std::chrono::milliseconds idleTimeout, QObject* parent = nullptr);
    ~AdvisoryLink() override;

    // Starts listening for `service`; false with a message when the socket cannot be set up.
    bool Listen(const std::string& service, std::string* error);
    QString SocketPath() const { return path_; }
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    // Clients whose execute waits for its advisory to be executed.
    int WaitingCount() const;

private:
    class Server;
    // One connection. Its descriptor is served directly rather than through QLocalSocket, which
    // closes the whole connection when the peer shuts down its sending side; a client that
    // half-closes after its request still gets its reply.
    struct Client {
        int fd = -1;
        QSocketNotifier* readable = nullptr;
        QSocketNotifier* writable = nullptr;
        QByteArray in;            // received, not yet taken as requests
        QByteArray out;           // replies not yet sent
        QByteArray line;          // the request being collected
        bool discarding = false;  // dropping the rest of an over-long line
        bool waiting = false;
        bool writing = false;     // its request's files are being written; the reply follows
        bool endOfInput = false;  // the peer sends nothing more
        bool dead = false;        // the peer is gone; the connection is closed at the next occasion
        std::uint32_t completedAtAccept = 0;
        QElapsedTimer sinceActivity;
    };

    void Accept(int fd);
    void Receive(std::uint64_t id);
    void Serve(std::uint64_t id);
    // Serve and Settle for client `id` from the event loop, after the call that asks.
    void ServeLater(std::uint64_t id);
    void Handle(std::uint64_t id, Client& client, const QByteArray& line);
    void Reply(Client& client, const std::string& line);
    // The files of client `id`'s request are written (or the request failed): its reply goes out.
    void Written(std::uint64_t id, const std::string& reply);
    void Flush(Client& client);
    // Closes the connection when the peer is gone, or when it has sent its last request and
    // every reply has gone out.
    void Settle(std::uint64_t id);
    void Drop(std::uint64_t id);
    void SweepIdle();
    // All places are taken: closes the connection idle longest; false when every one is busy.
    bool MakeRoom();
    // The advisory a client waits for has run: answer with the status it left.
    void Completed();
    // A safety net for an advisory state that went idle without its advisory running to the end.
    void CheckWaiting();
    void Answer(std::uint64_t id, Client& client, const std::string& status, bool failed);
    void SettleAll();
    std::string StatusText();

    OrvCore& core_;
    std::chrono::milliseconds idleTimeout_;
    Server* server_ = nullptr;
    QString path_;
    std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
    std::uint64_t nextId_ = 1;
    QTimer poll_;
    QTimer idleSweep_;
};

}  // namespace orv
