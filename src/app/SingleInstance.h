// The single-instance rule, per desktop session: the first copy of the program listens on
// a local socket in the user's runtime folder ($XDG_RUNTIME_DIR, else Qt's private 0700
// per-user folder), named after the window title and the display; a later copy in the same
// session finds it there, asks it to show its window, and ends. Another session, or a run
// with another runtime folder, has a socket of its own. A runtime folder of any length
// works (see platform/sockets), and only a copy running as the same user is asked or
// listened to: the kernel's record of the peer decides, not the socket file alone.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class SocketFolder;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `title` is the main window's title, "Kinoloom".
    explicit SingleInstance(const std::string& title);
    ~SingleInstance() override;

    // The socket's path for `title` in this session: <runtime folder>/<title>-<display>.
    static QString SocketName(const std::string& title);

    // True when no other copy runs: this one now answers later starts. False when another
    // copy runs; it has been asked to show itself.
    bool Claim();

    // Called on the UI thread when a later start asks this copy to show itself.
    std::function<void()> onShowRequest;

private:
    std::unique_ptr<SocketFolder> folder_;
    QString path_; // SocketName's file, by a path that fits a socket address; empty: none does
    QLocalServer* server_ = nullptr;
};
