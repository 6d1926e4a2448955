#pragma once
// Single instance: the first instance listens on a local socket keyed by the main window title
// (per user, owner-only); a later instance connects, asks it to come to the front, and ends.
#include <QObject>
#include <QString>

#include "core/Platform.h"

class QLocalServer;

namespace orv {

class EXITM : public QObject, public ISingleInstance {
    Q_OBJECT
public:
    explicit EXITM(QObject* parent = nullptr);
    ~EXITM() override;

    bool KeyUsable(const std::string& title, std::string& why) override;
    bool ActivatePrevious(const std::string& title) override;
    void Claim(const std::string& title) override;
    // The socket path for a title; false with the reason when its folder is not safe to use.
    static bool KeyFor(const std::string& title, QString& key, std::string& why);

Q_SIGNALS:
    // A later instance asked this one to restore and raise its main window.
    void activationRequested();

private:
    QLocalServer* server_ = nullptr;
};

// True when a running instance with this title answers.
bool EXITMfntFindWindowByTitle(const std::string& title);

}  // namespace orv
