/*
 * The handler writes each signal's number as one byte into signalPipe[0]; a QSocketNotifier on
 * signalPipe[1], a child of owner, wakes the event loop, and its slot reads one byte and passes
 * signalName's text to the window.
 */
#include "stopsignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "mainwindow.h"

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int number)
{
    // Only async-signal-safe calls here; the event loop does the rest.
    const char byte = char(number);
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    (void)written;
}

const char *signalName(int number)
{
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

} // namespace

bool endOnStopSignals(QObject *owner, MainWindow *window)
{
    // Both ends stay -1 until socketpair succeeds; a later call reuses the pair but adds another
    // notifier.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1)
            window->endBySignal(QString::fromLatin1(signalName(int(byte))));
    });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, window,
                         [window](QSessionManager &manager) { window->commitData(manager); });
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    // True only when all three handlers went in; a failure leaves the earlier ones installed.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0
           && ::sigaction(SIGINT, &action, nullptr) == 0;
}
