// The single-instance rule: the first copy of the program listens on a per-user local
// socket named after the window title; a later copy finds it there, asks it to show its
// window, and ends.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `title` is the main window's title, "Kinoloom".
    explicit SingleInstance(const std::string& title);
    ~SingleInstance() override;

    // The socket name for `title` and the current user.
    static QString SocketName(const std::string& title);

    // True when no other copy runs: this one now answers later starts. False when another
    // copy runs; it has been asked to show itself.
    bool Claim();

    // Called on the UI thread when a later start asks this copy to show itself.
    std::function<void()> onShowRequest;

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};
