#pragma once
// Single instance: the first instance listens on a local socket keyed by the main window title
// (per user, owner-only); a later instance connects, asks it to come to the front, and ends.
#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "core/Platform.h"

class QLocalServer;

namespace orv {

// The folders the key may live in, in the order they are tried: the session's runtime folder
// ($XDG_RUNTIME_DIR), the usual one (/run/user/<uid>), then <tmp>/orv-<uid> under $TMPDIR or /tmp.
struct InstancePlaces {
    std::string runtime;       // empty when the variable is unset or not an absolute path
    std::string usualRuntime;  // /run/user/<uid>
    std::string tmpBase;       // $TMPDIR when absolute, else /tmp
    static InstancePlaces FromEnvironment();
};

class EXITM : public QObject, public ISingleInstance {
    Q_OBJECT
public:
    // The places of the environment, read at each use.
    explicit EXITM(QObject* parent = nullptr);
    // Fixed places (tests).
    explicit EXITM(const InstancePlaces& places, QObject* parent = nullptr);
    ~EXITM() override;

    bool KeyUsable(const std::string& title, std::string& why) override;
    bool ActivatePrevious(const std::string& title) override;
    void Claim(const std::string& title) override;
    // The socket path this instance claims for a title: in the first of the places that is a
    // private folder of this user (<tmp>/orv-<uid> is made when missing); false with the reason
    // when none is.
    static bool KeyFor(const std::string& title, QString& key, std::string& why);
    static bool KeyFor(const InstancePlaces& places, const std::string& title, QString& key, std::string& why);
    // Every socket path an earlier instance of this runtime folder may hold: its key in each of the
    // places that is a private folder of this user now. Which place an instance claimed depends on
    // the folders it found at its start, and another user can change what a later instance finds
    // (a folder of theirs where ours would be made, removed again later); looking in every place
    // finds the earlier instance whatever changed in between.
    static std::vector<QString> KeysToLookFor(const InstancePlaces& places, const std::string& title);

Q_SIGNALS:
    // A later instance asked this one to restore and raise its main window.
    void activationRequested();

private:
    InstancePlaces Places() const;

    bool fixed_ = false;
    InstancePlaces places_;
    QLocalServer* server_ = nullptr;
};

// True when a running instance with this title answers.
bool EXITMfntFindWindowByTitle(const std::string& title);

}  // namespace orv
