#pragma once
// The advisory link: the local socket through which controlling programs send execute strings
// to the running program (protocol in AdvisoryLinkProtocol.h). One server per program, named by
// its AppName, reachable only by the user who runs it.
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace orv {

class OrvCore;

class AdvisoryLink : public QObject {
    Q_OBJECT
public:
    // Limits that keep one client from tying up the program or its memory.
    static constexpr int kMaxClients = 64;
    static constexpr qint64 kMaxPendingReplyBytes = 64 * 1024;

    explicit AdvisoryLink(OrvCore& core, QObject* parent = nullptr);
    ~AdvisoryLink() override;

    // Starts listening for `service`; false with a message when the socket cannot be set up.
    bool Listen(const std::string& service, std::string* error);
    QString SocketPath() const { return path_; }
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    // Clients whose execute waits for its advisory to be executed.
    int WaitingCount() const;

private:
    struct Client {
        QByteArray line;
        bool discarding = false;  // dropping the rest of an over-long line
        bool waiting = false;
        std::uint32_t completedAtAccept = 0;
    };

    void Accept();
    void Serve(QLocalSocket* socket);
    void Handle(QLocalSocket* socket, Client& client, const QByteArray& line);
    void Reply(QLocalSocket* socket, const std::string& line);
    // The advisory a client waits for has run: answer with the status it left.
    void Completed();
    // A safety net for an advisory state that went idle without its advisory running to the end.
    void CheckWaiting();
    void Answer(QLocalSocket* socket, Client& client, const std::string& status, bool failed);
    std::string StatusText();

    OrvCore& core_;
    QLocalServer* server_ = nullptr;
    QString path_;
    std::map<QLocalSocket*, Client> clients_;
    QTimer poll_;
};

}  // namespace orv
