#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

class MainWindow;
class QObject;

// SIGTERM, SIGHUP and SIGINT (a kill, a logout or shutdown, Ctrl+C) no longer end the process on the
// spot: each is written to a socket pair from the handler, the event loop reads it, and the window ends
// the program its own way (the safe state first, when gas may flow). A session manager's logout asks
// as closing does. False when the signals could not be caught.
bool endOnStopSignals(QObject *owner, MainWindow *window);

#endif // STOPSIGNALS_H
