/*
 * Hands callables to the application object's thread through its event queue, or runs them in
 * place when no application exists.
 */
#include "platform/ui/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void RunOnUiThread(const std::function<void()>& call) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    // Blocking keeps the captured reference valid; on the UI thread itself it would deadlock,
    // hence the direct call above.
    QMetaObject::invokeMethod(
        application, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void PostToUiThread(std::function<void()> call) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        call();
        return;
    }
    // Queued even from the UI thread, so there `call` runs after the caller returns to the event
    // loop.
    QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}
