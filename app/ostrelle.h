#ifndef OSTRELLE_H
#define OSTRELLE_H

class QApplication;

// The program: reads the command line, puts Core together and runs the event loop. Returns the exit
// status: 0 after a normal end, 1 when the options or the key file cannot be used.
int runOstrelle(QApplication &app);

#endif // OSTRELLE_H
